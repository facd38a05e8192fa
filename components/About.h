#pragma once
// TAbout carries the content of an About box; ShowAbout builds the dialog
// TAboutfrm from it and shows it modally.

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QTextEdit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Interfaces.h"
#include "platform/qt/ImageBox.h"
#include "platform/qt/QtLinks.h"

namespace kv {

// A label that reports a click: the mouse pressed and released on it.
class TLinkLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

class TAboutfrm : public QDialog {
    Q_OBJECT
  public:
    TAboutfrm(QWidget* parent, ILinkOpener& links);

    QLabel* Label1() const { return Label1_; }
    QFrame* Bevel1() const { return Bevel1_; }
    QTextEdit* RichEdit1() const { return RichEdit1_; }
    QFrame* Panel1() const { return Panel1_; }
    QPushButton* Button1() const { return Button1_; }
    QFrame* Panel2() const { return Panel2_; }
    qt::ImageBox* Image1() const { return Image1_; }

    void Button1Click();
    void Label1Click();

  private:
    ILinkOpener& links_;
    TLinkLabel* Label1_ = nullptr;
    QFrame* Bevel1_ = nullptr;
    QTextEdit* RichEdit1_ = nullptr;
    QFrame* Panel1_ = nullptr;
    QPushButton* Button1_ = nullptr;
    QFrame* Panel2_ = nullptr;
    qt::ImageBox* Image1_ = nullptr;
};

class TAbout : public QObject {
    Q_OBJECT
  public:
    // owner: the window the dialog is shown over.
    explicit TAbout(QWidget* owner);
    ~TAbout() override;

    bool CenterImage() const { return CenterImage_; }
    void setCenterImage(bool on) { CenterImage_ = on; }
    std::uint8_t ImageMargin() const { return ImageMargin_; }
    void setImageMargin(std::uint8_t pixels) { ImageMargin_ = pixels; }
    const std::vector<std::string>& AboutLines() const { return AboutLines_; }
    void setAboutLines(const std::vector<std::string>& lines) { AboutLines_ = lines; }
    const QImage& SPicture() const { return SPicture_; }
    void setSPicture(const QImage& picture) { SPicture_ = picture; }
    const std::string& htmlstr() const { return htmlstr_; }
    void sethtmlstr(const std::string& address) { htmlstr_ = address; }

    // Where the link goes; the desktop unless set.
    void setLinkOpener(ILinkOpener* opener) { links_ = opener ? opener : &desktop_; }

    // Returns when the dialog has been closed.
    void ShowAbout();

  private:
    QWidget* owner_;
    bool CenterImage_ = false;
    std::uint8_t ImageMargin_ = 5;
    std::vector<std::string> AboutLines_;
    QImage SPicture_;
    std::string htmlstr_;
    qt::DesktopLinks desktop_;
    ILinkOpener* links_ = &desktop_;
};

}  // namespace kv
