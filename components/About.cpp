/*
 * Builds a small modal dialog of fixed size and fills it from stored settings each time it is
 * shown. The dialog's constructor only lays out empty widgets; ShowAbout then puts in the picture,
 * the link address and the rich text, in that order, and blocks in exec until the user closes it.
 * A click on the link label travels as a signal to Label1Click, which reads the address back from
 * the label, so the text shown is also the address opened.
 */
#include "About.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>
#include <memory>

#include "components/banner.h"
#include "help/qt/RichText.h"
#include "platform/qt/Pictures.h"
#include "platform/qt/QtViews.h"

namespace kv {

namespace {

QFont pixelFont(const QString& face, int pixels) {
    QFont f(face);
    // Pixels rather than points, so that text keeps its proportion to the fixed pixel layout
    // whatever the screen's resolution.
    f.setPixelSize(pixels);
    return f;
}

QFrame* strip(QWidget* parent, const char* name, int height) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFixedHeight(height);
    return frame;
}

}  // namespace

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // Set anew by each press: a right press while the left button is held clears it, and the left
    // release then counts for nothing.
    pressed_ = event->button() == Qt::LeftButton;
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        // Qt sends the release to the widget that got the press, even with the pointer elsewhere
        // by then; dragging off the label therefore cancels the click.
        if (rect().contains(event->position().toPoint())) {
            emit clicked();
        }
    }
}

TAboutfrm::TAboutfrm(QWidget* parent, ILinkOpener& links) : QDialog(parent), links_(links) {
    setObjectName(QStringLiteral("Aboutfrm"));
    setWindowTitle(QStringLiteral("About"));
    // A fixed dialog frame with the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(QStringLiteral("System"), 13));
    // The rows below fill this height exactly: 211 + 16 + 5 + 30 = 262. Change one of them and
    // this must follow.
    setFixedSize(345, 262);
    move(252, 116);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    top->setFixedHeight(211);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Panel2_ = strip(top, "Panel2", 211);
    // Placed in no layout, so that ShowAbout can position it by hand.
    Image1_ = new qt::ImageBox(Panel2_);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setAutoSize(true);
    RichEdit1_ = new QTextEdit(top);
    RichEdit1_->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1_->setFrameStyle(QFrame::NoFrame);
    RichEdit1_->setReadOnly(true);
    RichEdit1_->setFocusPolicy(Qt::NoFocus);
    // As the design's view: no scroll bars, text from its top, a narrow margin.
    RichEdit1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1_->document()->setDocumentMargin(1);
    QPalette pal = RichEdit1_->palette();
    // The text area takes the button colour as its background and so blends into the dialog.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    RichEdit1_->setPalette(pal);
    row->addWidget(Panel2_);
    row->addWidget(RichEdit1_, 1);
    column->addWidget(top);

    Label1_ = new TLinkLabel(this);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setFixedHeight(16);
    Label1_->setAlignment(Qt::AlignCenter);
    QFont link = pixelFont(QStringLiteral("Arial"), 13);
    link.setUnderline(true);
    Label1_->setFont(link);
    QPalette blue = Label1_->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label1_->setPalette(blue);
    Label1_->setCursor(Qt::PointingHandCursor);
    connect(Label1_, &TLinkLabel::clicked, this, [this] { Label1Click(); });
    column->addWidget(Label1_);

    Bevel1_ = strip(this, "Bevel1", 5);
    Bevel1_->setFrameStyle(QFrame::HLine | QFrame::Raised);
    column->addWidget(Bevel1_);

    Panel1_ = strip(this, "Panel1", 30);
    Button1_ = new QPushButton(QStringLiteral("OK"), Panel1_);
    Button1_->setObjectName(QStringLiteral("Button1"));
    // Flush with the dialog's right edge: 280 + 65 = 345.
    Button1_->setGeometry(280, 2, 65, 25);
    Button1_->setFont(pixelFont(QStringLiteral("Arial"), 13));
    // Both the default and the cancel button: Enter and Escape press it.
    Button1_->setDefault(true);
    Button1_->setAutoDefault(true);
    // Without the shortcut QDialog would handle Escape itself and reject; this way both keys end
    // in accept.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, Button1_, &QPushButton::click);
    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    column->addWidget(Panel1_);
}

void TAboutfrm::Button1Click() {
    accept();
}

void TAboutfrm::Label1Click() {
    const std::string caption = qt::toBytes(Label1_->text());
    if (!caption.empty()) {
        OpenLink(links_, caption, "", "", 5);
    }
}

TAbout::TAbout(QWidget* owner) : QObject(owner), owner_(owner) {}

TAbout::~TAbout() = default;

void TAbout::ShowAbout() {
    // A fresh dialog each time, gone when it closes, also when showing fails.
    auto form = std::make_unique<TAboutfrm>(owner_, *links_);
    qt::ImageBox* image = form->Image1();
    // A null QImage has width 0, so an unset picture falls back to the program's icon.
    if (SPicture_.width() > 0) {
        image->setPicture(SPicture_);
    } else {
        image->setPicture(qt::programIcon().pixmap(32, 32).toImage());
    }
    form->Label1()->setText(qt::fromBytes(htmlstr_));
    image->setCenter(CenterImage_);
    // The height is read after setPicture because the box sizes itself to its picture. A 32-pixel
    // icon centred in the 211-pixel strip gets top (211 - 32) / 2 = 89; uncentred, the margin
    // serves as top too.
    const int top = CenterImage_ ? (form->Panel2()->height() - image->height()) / 2 : ImageMargin_;
    image->move(ImageMargin_, top);
    // The strip wraps the picture with a margin on both sides, 2 * 5 + 32 = 42 for the icon, and
    // the text gets the rest.
    form->Panel2()->setFixedWidth(2 * ImageMargin_ + image->width());
    std::string document;
    for (const std::string& line : AboutLines_) {
        document += line;
        document += "\r\n";
    }
    // The lines are joined first because they form one rich text document, not one each.
    qt::loadRichText(*form->RichEdit1()->document(), document);
    form->RichEdit1()->moveCursor(QTextCursor::Start);
    form->exec();
}

}  // namespace kv
