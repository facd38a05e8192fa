#pragma once
// The file list dialog: edits a list of paths with an edit box and the
// Browse, Add and Remove buttons. Add Folder and drops of files and folders
// on the list add the files below folders in one go.

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lists/AddFolder.h"
#include "lists/DocumentCommands.h"
#include "lists/FolderScan.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"
#include "settings/IniFile.h"

namespace kv {

class TFileListFrm : public QDialog, public IFileListDialog {
    Q_OBJECT
  public:
    // messages: for Add Folder's reports and an entry that cannot be added;
    // may be null, nothing is shown then.
    // settings: where Add Folder's choices are kept; none: the user's file.
    TFileListFrm(QWidget* parent, IDialogRunner& dialogs, IHelp* help,
                 IMessages* messages = nullptr, OpenSettings settings = {});

    void load(const std::vector<std::string>& paths) override;
    bool showModal() override;
    std::vector<std::string> paths() const override;

    void AddBtnClick();
    void RemoveBtnClick();
    void BrowseBtnClick();
    void HelpBtnClick();

    // Add Folder: asks for a folder and its options, stores the options,
    // then adds its files.
    void AddFolderBtnClick();
    // Adds the regular files below each path (a folder walked with the Add
    // Folder options, a file as it is) where Add inserts, leaving out paths
    // already listed, all in one go after the walk. The walk shows its
    // progress with Cancel; a cancelled walk adds nothing. Folders that
    // could not be read are reported once, at the end.
    void addFolders(const std::vector<std::string>& paths);
    // Paths to add as soon as the dialog is next shown (a drop on the main
    // window). True when none were waiting yet.
    bool addWhenShown(const std::vector<std::string>& paths);
    // Read at start-up from the settings file.
    void setAddFolderOptions(const AddFolderOptions& options) { addFolderOptions_ = options; }
    const AddFolderOptions& addFolderOptions() const { return addFolderOptions_; }
    TAddFolderFrm* AddFolderFrm() const { return AddFolderFrm_; }
    // How often the walk lets events be processed, in milliseconds.
    void setScanInterval(int ms) { scanInterval_ = ms; }
    // What Add Folder's "Skip binary files" leaves out; none without it.
    void setBinaryTest(std::function<bool(const std::string& path)> test) {
        binaryTest_ = std::move(test);
    }

    QLineEdit* Edit1() const { return Edit1_; }
    QListWidget* ListBox1() const { return ListBox1_; }
    FileDialog& OpenDialog1() { return OpenDialog1_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildAddFolder(IDialogRunner& dialogs);
    // Where Add and Add Folder insert: at the focused item when items are
    // selected, else at the end.
    int addRow() const;
    void insertPaths(int row, const std::vector<std::string>& paths);
    // The path in Edit1, as bytes.
    std::string editPath() const;

    QFrame* Bevel1_;
    QLineEdit* Edit1_;
    QListWidget* ListBox1_;
    QPushButton* BrowseBtn_;
    QPushButton* AddBtn_;
    QPushButton* RemoveBtn_;
    QPushButton* OKBtn_;
    QPushButton* CancelBtn_;
    QPushButton* HelpBtn_;
    FileDialog OpenDialog1_;
    IHelp* help_;
    QPushButton* AddFolderBtn_ = nullptr;
    TAddFolderFrm* AddFolderFrm_ = nullptr;
    IMessages* messages_ = nullptr;
    OpenSettings openSettings_;
    AddFolderOptions addFolderOptions_;
    std::vector<std::string> pendingDrops_;
    int scanInterval_ = 10;
    std::function<bool(const std::string&)> binaryTest_;
    std::string browsed_;  // the last path Browse chose
};

// The local files and folders a drag carries, as paths; empty when none.
std::vector<std::string> droppedPaths(const QMimeData* mime);

}  // namespace kv
