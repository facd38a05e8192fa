/*
 * Turns FileDialogSettings into a modal Qt dialog and writes the choice back to the caller's
 * variables. runFileDialog() passes folder requests on to runFolderDialog() and serves opening and
 * saving itself through KvFileDialog, which settles the default suffix at the moment of accepting.
 * On cancel both return false and leave the caller's values as they were.
 */
#include "QtDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

// Qt's dialog adds the default suffix to every name without a dot; a name
// typed for a file that exists as typed (README, a list saved without an
// extension) must stay that file.
class KvFileDialog : public QFileDialog {
  public:
    KvFileDialog(QWidget* parent, QString suffix)
        : QFileDialog(parent), suffix_(std::move(suffix)) {
        // Our own dialog, so that the rule holds on every desktop.
        setOption(QFileDialog::DontUseNativeDialog);
    }

    void accept() override {
        // selectedFiles() adds the default suffix itself, so it is cleared first to get the name
        // as typed. With the suffix "txt", README stays README if that file exists and otherwise
        // becomes README.txt.
        setDefaultSuffix(QString());
        const QStringList typed = selectedFiles();
        const bool asTyped = typed.size() == 1 && QFileInfo::exists(typed.constFirst());
        setDefaultSuffix(asTyped ? QString() : suffix_);
        QFileDialog::accept();
    }

  private:
    QString suffix_;
};

}  // namespace

bool DialogRunner::runFileDialog(const FileDialogSettings& settings, std::string& fileName,
                                 int& filterIndex) {
    if (settings.kind == FileDialogSettings::Kind::Folder) {
        return runFolderDialog(settings, fileName);
    }
    const bool save = settings.kind == FileDialogSettings::Kind::Save;
    KvFileDialog dialog(parent_, fromBytes(settings.defaultExt));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!settings.title.empty()) {
        dialog.setWindowTitle(fromBytes(settings.title));
    }
    QStringList filters;
    for (const auto& [description, pattern] : filterPairs(settings.filter)) {
        // Qt reads the patterns from the brackets at the end, as in "Text files (*.txt)".
        filters << fromBytes(description) + QStringLiteral(" (") +
                       fromBytes(dialogPatterns(pattern)) + QChar(')');
    }
    dialog.setNameFilters(filters);
    // filterIndex counts from 1; a value outside the list leaves Qt's own first choice.
    if (filterIndex >= 1 && filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters.at(filterIndex - 1));
    }
    dialog.setDefaultSuffix(fromBytes(settings.defaultExt));  // KvFileDialog::accept decides
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.overwritePrompt);
    if (!fileName.empty()) {
        const QFileInfo start(fromBytes(fileName));
        // A bare name such as "a.txt" has the path "." and leaves the dialog's directory alone;
        // "lists/a.txt" moves it to that folder.
        if (start.isAbsolute() || start.path() != QStringLiteral(".")) {
            dialog.setDirectory(start.absolutePath());
        }
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    fileName = toBytes(dialog.selectedFiles().constFirst());
    // indexOf() gives -1 for a filter not in the list, which becomes 0 here and then 1.
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (filterIndex < 1) {
        filterIndex = 1;
    }
    return true;
}

bool DialogRunner::runFolderDialog(const FileDialogSettings& settings, std::string& fileName) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!settings.title.empty()) {
        dialog.setWindowTitle(fromBytes(settings.title));
    }
    if (!fileName.empty()) {
        // The name passed in is the folder to start from, and is replaced only when one is chosen.
        dialog.setDirectory(fromBytes(fileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    fileName = toBytes(dialog.selectedFiles().constFirst());
    return true;
}

}  // namespace kv::qt
