#pragma once
// The file list dialog: edits a list of paths with an edit box and the
// Browse, Add and Remove buttons.

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "lists/DocumentCommands.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"

namespace kv {

class TFileListFrm : public QDialog, public IFileListDialog {
    Q_OBJECT
  public:
    // messages: where an entry that cannot be added is reported.
    TFileListFrm(QWidget* parent, IDialogRunner& dialogs, IHelp* help,
                 IMessages* messages = nullptr);

    void load(const std::vector<std::string>& paths) override;
    bool showModal() override;
    std::vector<std::string> paths() const override;

    void AddBtnClick();
    void RemoveBtnClick();
    void BrowseBtnClick();
    void HelpBtnClick();

    QLineEdit* Edit1() const { return Edit1_; }
    QListWidget* ListBox1() const { return ListBox1_; }
    FileDialog& OpenDialog1() { return OpenDialog1_; }

  private:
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
    IMessages* messages_;
};

}  // namespace kv
