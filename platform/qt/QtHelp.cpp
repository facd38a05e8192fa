/*
 * Finds the program's help file and shows it in one reusable window. contents() and
 * keywordSearch() each load the book first, then choose the page and bring the window forward; if
 * loading fails, a warning is shown instead.
 */
#include "QtHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <optional>

#include "platform/HelpFile.h"
#include "platform/qt/QtMessages.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {

QString findHelpFile(const QString& programDir, const QString& fileName) {
    const QDir dir(programDir);
    QString beside = dir.filePath(fileName);
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    // The data folder as seen from the program's folder, set by the build
    // from the install layout (../share/kalvane for bin and share).
    QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(KV_DATA_DIR_FROM_BIN "/") + fileName));
    if (QFileInfo(installed).isFile()) {
        return installed;
    }
    // With neither file present this path is returned all the same, so the warning in load() has a
    // name to show.
    return beside;
}

QtHelp::QtHelp(QWidget* parent, QString helpFilePath)
    : parent_(parent), path_(std::move(helpFilePath)) {
    warn_ = [this](std::string_view text) {
        Messages(parent_, QCoreApplication::applicationName()).warning(text);
    };
}

QtHelp::~QtHelp() = default;

void QtHelp::contents() {
    if (load()) {
        window_->showContents();
        present();
    }
}

void QtHelp::keywordSearch(std::string_view keyword) {
    if (load()) {
        window_->keywordSearch(fromBytes(keyword));
        present();
    }
}

bool QtHelp::load() {
    // Read on each request, so a replaced help file is picked up; after a failure an open window
    // keeps its earlier book.
    std::optional<HelpBook> book = loadHelpFile(toBytes(path_));
    if (!book) {
        warn_("The help file " + toBytes(path_) + " can not be opened.");
        return false;
    }
    if (!window_) {
        window_ = std::make_unique<HelpWindow>();
        // An open help window must not keep the program running once its main windows are closed.
        window_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    window_->setBook(std::move(*book));
    return true;
}

void QtHelp::present() {
    // Brings back a minimized window too, which raise() alone would not.
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

}  // namespace kv::qt
