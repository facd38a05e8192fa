#pragma once
// The page setup dialog: four margin boxes and the unit box.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Interfaces.h"
#include "printing/PageSetup.h"

namespace kv {

class TPagesetup : public QDialog, public IPageSetupDialog {
    Q_OBJECT
  public:
    TPagesetup(QWidget* parent, IHelp* help);

    void load(const PageSetupTexts& texts) override;
    bool showModal() override;
    PageSetupTexts texts() const override;

    // A typed character that cannot belong to a number becomes 0: discarded.
    void LeftEbxKeyPress(char32_t& key);
    void HelpBtnClick();

    QLineEdit* LeftEbx() const { return LeftEbx_; }
    QLineEdit* RightEbx() const { return RightEbx_; }
    QLineEdit* TopEbx() const { return TopEbx_; }
    QLineEdit* BottomEbx() const { return BottomEbx_; }
    QComboBox* UnitCBx() const { return UnitCBx_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QFrame* Bevel1_;
    QLabel* Label2_;
    QLabel* Label1_;
    QLineEdit* LeftEbx_;
    QLineEdit* RightEbx_;
    QLineEdit* TopEbx_;
    QLineEdit* BottomEbx_;
    QComboBox* UnitCBx_;
    QPushButton* OKBtn_;
    QPushButton* CancelBtn_;
    QPushButton* HelpBtn_;
    IHelp* help_;
    QString leftWas_;  // LeftEbx's text before the edit being made
};

}  // namespace kv
