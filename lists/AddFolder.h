#pragma once
// The Add Folder dialog of the file list dialog: a folder, file name masks
// and whether subfolders and hidden files count; and the window that shows
// the progress of the walk, with Cancel.

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "lists/FolderScan.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"

namespace kv {

class TAddFolderFrm : public QDialog {
    Q_OBJECT
  public:
    // messages may be null: nothing is shown then.
    TAddFolderFrm(QWidget* parent, IDialogRunner& dialogs, IHelp* help, IMessages* messages);

    // Fills the masks and the check boxes; the folder box keeps the folder
    // given last.
    void load(const AddFolderOptions& options);
    // Modal, the folder box focused; true when closed with OK on a folder
    // that exists.
    bool showModal();
    // The folder as an absolute path.
    std::string folder() const;
    AddFolderOptions options() const;

    void BrowseBtnClick();
    void OKBtnClick();
    void HelpBtnClick();

    QLineEdit* FolderEdt() const { return FolderEdt_; }
    QLineEdit* MasksEdt() const { return MasksEdt_; }
    QCheckBox* SubfoldersCBx() const { return SubfoldersCBx_; }
    QCheckBox* HiddenCBx() const { return HiddenCBx_; }
    QCheckBox* SkipBinaryCBx() const { return SkipBinaryCBx_; }
    FileDialog& FolderDialog() { return FolderDialog_; }

  private:
    QFrame* Bevel1_;
    QLabel* FolderLbl_;
    QLineEdit* FolderEdt_;
    QLabel* MasksLbl_;
    QLineEdit* MasksEdt_;
    QCheckBox* SubfoldersCBx_;
    QCheckBox* HiddenCBx_;
    QCheckBox* SkipBinaryCBx_;
    QPushButton* BrowseBtn_;
    QPushButton* OKBtn_;
    QPushButton* CancelBtn_;
    QPushButton* HelpBtn_;
    FileDialog FolderDialog_;
    IHelp* help_;
    IMessages* messages_;
};

// "Scanning... N files found" with Cancel, while a walk runs. Cancel, Escape
// and the close box all cancel.
class TScanProgressFrm : public QDialog {
    Q_OBJECT
  public:
    explicit TScanProgressFrm(QWidget* parent);
    void showCount(std::size_t files);
    QLabel* ScanLbl() const { return ScanLbl_; }
    QPushButton* CancelBtn() const { return CancelBtn_; }

  private:
    QLabel* ScanLbl_;
    QPushButton* CancelBtn_;
};

// Runs the walk with a progress window, shown as events are first processed
// (intervalMs into the walk, then again every intervalMs), so a quick walk
// shows nothing. False when the user cancelled it.
bool scanWithProgress(QWidget* parent, FolderScan& scan, const std::vector<std::string>& paths,
                      int intervalMs);

// The progress text for a number of files found.
std::string scanningText(std::size_t files);
// The report after a walk for folders that could not be read.
std::string unreadableFoldersText(std::size_t folders);
// "2 files or folders were left out: their names hold a line end, which a
// list cannot hold".
std::string lineEndNamesText(std::size_t names);
// The same, naming the folders (the first 20 of them).
std::string unreadableFoldersText(const std::vector<std::string>& folders);
// And for the binary files left out.
std::string skippedBinaryText(std::size_t files);

}  // namespace kv
