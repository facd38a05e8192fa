/*
 * Builds the page setup dialog in code at fixed positions and moves texts in and out of its boxes
 * without judging them; the page setup command does that after OK. Only the left margin box is
 * filtered while the user edits, and in two places: the event filter drops refused key presses
 * before the box sees them, and a handler on the box's edits strips refused characters that arrive
 * by paste or drop. Both ask leftEbxAccepts(). The handler relies on leftWas_, which follows the
 * box's text through textChanged.
 */
#include "Pgsetupu.h"

#include <QCompleter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include "platform/qt/Pictures.h"
#include "platform/qt/QtViews.h"

namespace kv {

namespace {

QLabel* makeLabel(QWidget* parent, const char* caption, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* makeBox(QWidget* parent, const char* name, const char* hint, int x, int y) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(QString::fromLatin1(hint));
    box->setGeometry(x, y, 65, 21);
    return box;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int x,
                        QStyle::StandardPixmap icon) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 179, 77, 27);
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}

}  // namespace

// The widgets are children of the dialog and deleted with it, so the members are plain pointers.
// help may be null, in which case the Help button and F1 do nothing.
TPagesetup::TPagesetup(QWidget* parent, IHelp* help) : QDialog(parent), help_(help) {
    setObjectName(QStringLiteral("Pagesetup"));
    setWindowTitle(QStringLiteral("Page Setup"));
    setWindowIcon(qt::programIcon());
    setFixedSize(317, 214);
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setBold(true);
    setFont(font);

    Bevel1_ = new QFrame(this);
    Bevel1_->setObjectName(QStringLiteral("Bevel1"));
    Bevel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1_->setGeometry(8, 8, 301, 161);
    Label2_ = makeLabel(this, "Margins", 16, 14);
    Label2_->setObjectName(QStringLiteral("Label2"));
    QFont heading = font;
    heading.setPointSize(12);
    Label2_->setFont(heading);
    Label2_->adjustSize();
    QPalette pal = Label2_->palette();
    pal.setColor(QPalette::WindowText, QColor(128, 0, 0));  // maroon
    Label2_->setPalette(pal);

    makeLabel(this, "Left", 24, 52);
    LeftEbx_ = makeBox(this, "LeftEbx", "Left Margin for Page", 72, 48);
    makeLabel(this, "Top", 168, 52);
    TopEbx_ = makeBox(this, "TopEbx", "Top Margin for Page", 224, 48);
    makeLabel(this, "Right", 24, 90);
    RightEbx_ = makeBox(this, "RightEbx", "Right Margin for Page", 72, 86);
    makeLabel(this, "Bottom", 168, 90);
    BottomEbx_ = makeBox(this, "BottomEbx", "Bottom Margin for Page", 224, 86);
    Label1_ = makeLabel(this, "Units", 24, 132);
    Label1_->setObjectName(QStringLiteral("Label1"));
    UnitCBx_ = new QComboBox(this);
    UnitCBx_->setObjectName(QStringLiteral("UnitCBx"));
    UnitCBx_->setToolTip(QStringLiteral("Unit of measurement for page"));
    UnitCBx_->setEditable(true);
    UnitCBx_->addItems({QStringLiteral("Inch"), QStringLiteral("MM"), QStringLiteral("Points")});
    UnitCBx_->setMaxVisibleItems(3);
    // Typed text stays as typed: no items added, no completion to another case.
    UnitCBx_->setInsertPolicy(QComboBox::NoInsert);
    UnitCBx_->completer()->setCaseSensitivity(Qt::CaseSensitive);
    UnitCBx_->setGeometry(72, 128, 97, 21);

    OKBtn_ = makeButton(this, "OKBtn", "OK", 36, QStyle::SP_DialogOkButton);
    CancelBtn_ = makeButton(this, "CancelBtn", "Cancel", 120, QStyle::SP_DialogCancelButton);
    HelpBtn_ = makeButton(this, "HelpBtn", "&Help", 204, QStyle::SP_DialogHelpButton);
    OKBtn_->setDefault(true);  // Enter; Escape rejects the dialog

    // Tab walks this list rather than the order of creation: the buttons come first, then Left,
    // Right, Bottom, Top and the unit. A new control has to be added here to get its place.
    QWidget* order[] = {OKBtn_,    CancelBtn_, HelpBtn_, LeftEbx_,
                        RightEbx_, BottomEbx_, TopEbx_,  UnitCBx_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }

    // The other three margin boxes have no filter; what is typed there is checked only when the
    // dialog has been accepted.
    LeftEbx_->installEventFilter(this);
    // Pasted or dropped text meets the filter of typed text: what an edit
    // put between the text kept before and after it is filtered.
    connect(LeftEbx_, &QLineEdit::textChanged, this,
            [this](const QString& now) { leftWas_ = now; });
    // QLineEdit emits textEdited before textChanged, so leftWas_ still holds the text before this
    // edit. With "10", pasting "2x5" after the 1 makes "12x50": front is 1, back is 1, the middle
    // "2x5" is filtered to "25", and the box gets "1250" with the cursor at 3.
    connect(LeftEbx_, &QLineEdit::textEdited, this, [this](const QString& now) {
        const QString& was = leftWas_;
        qsizetype front = 0;
        while (front < was.size() && front < now.size() && was[front] == now[front]) {
            ++front;
        }
        qsizetype back = 0;
        // The common end may not reach into the common front, or a character would count twice:
        // from "11" to "111" front is 2 and back has to stay 0.
        while (back < was.size() - front && back < now.size() - front &&
               was[was.size() - 1 - back] == now[now.size() - 1 - back]) {
            ++back;
        }
        QString kept;
        // Whole code points are judged, so a surrogate pair is kept or dropped as one. Text
        // outside the edit is left alone, which preserves the leading blank of a loaded " 5.50"
        // that the filter would refuse.
        for (char32_t c : now.mid(front, now.size() - front - back).toUcs4()) {
            if (leftEbxAccepts(c)) {
                kept += QString::fromUcs4(&c, 1);
            }
        }
        const QString filtered = now.left(front) + kept + now.right(back);
        if (filtered != now) {
            // setText() does not emit textEdited, so this handler is not entered again.
            LeftEbx_->setText(filtered);
            LeftEbx_->setCursorPosition(static_cast<int>(front + kept.size()));
        }
    });
    connect(OKBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn_, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { HelpBtnClick(); });
}

void TPagesetup::load(const PageSetupTexts& texts) {
    // Setting the text emits textChanged but not textEdited: leftWas_ takes the loaded text and
    // nothing is filtered.
    LeftEbx_->setText(qt::fromBytes(texts.left));
    TopEbx_->setText(qt::fromBytes(texts.top));
    RightEbx_->setText(qt::fromBytes(texts.right));
    BottomEbx_->setText(qt::fromBytes(texts.bottom));
    UnitCBx_->setEditText(qt::fromBytes(texts.units));
}

bool TPagesetup::showModal() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Puts the dialog's centre on that of the free area. For an area of 1920 by 1040 at the
        // origin the centres are (959, 519) and (158, 106), so the corner goes to (801, 413).
        move(area.center() - rect().center());
    }
    // The dialog can be shown more than once, so the focus is put back on OK each time.
    OKBtn_->setFocus();
    return exec() == QDialog::Accepted;
}

PageSetupTexts TPagesetup::texts() const {
    // The values are matched by position: left, right, top, bottom, units, as PageSetupTexts
    // declares them.
    return PageSetupTexts{qt::toBytes(LeftEbx_->text()), qt::toBytes(RightEbx_->text()),
                          qt::toBytes(TopEbx_->text()), qt::toBytes(BottomEbx_->text()),
                          qt::toBytes(UnitCBx_->currentText())};
}

void TPagesetup::LeftEbxKeyPress(char32_t& key) {
    if (!leftEbxAccepts(key)) {
        key = 0;
    }
}

void TPagesetup::HelpBtnClick() {
    if (help_ != nullptr) {
        help_->keywordSearch("Page Setup Dialog");
    }
}

bool TPagesetup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LeftEbx_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only typed characters are filtered. Focus moves, dialog keys and
        // editing keys are none, though Qt gives some a text (Delete "\x7f").
        switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
            case Qt::Key_Delete:
                return QDialog::eventFilter(watched, event);
            default:
                break;
        }
        // Shortcuts are let through before the text is looked at, since a Ctrl combination may
        // carry a control character as its text, which the filter would refuse.
        for (auto seq :
             {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::SelectAll,
              QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Delete,
              QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
              QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine}) {
            if (key->matches(seq)) {
                return QDialog::eventFilter(watched, event);
            }
        }
        const QString text = key->text();
        // A key without text, such as an arrow, skips this loop and reaches the box. One refused
        // character discards the whole key press: returning true keeps the event from the box.
        for (char32_t c : text.toUcs4()) {
            LeftEbxKeyPress(c);
            if (c == 0) {
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kv
