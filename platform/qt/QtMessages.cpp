#include "QtMessages.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "platform/Failure.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

// More lines than a box shows on a small screen.
constexpr qsizetype kMostBoxLines = 30;

// A text too long for a message box, such as a list of hundreds of files:
// the box would be taller than the screen and its OK button out of reach.
// Its first paragraph is shown above the rest, which scrolls.
void showLongOk(QWidget* parent, QStyle::StandardPixmap icon, const QString& title,
                const QString& text) {
    const qsizetype split = text.indexOf(QStringLiteral("\n\n"));
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("LongMessageBox"));
    dialog.setWindowTitle(title);
    auto* layout = new QGridLayout(&dialog);
    auto* picture = new QLabel(&dialog);
    const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    picture->setPixmap(dialog.style()->standardIcon(icon, nullptr, &dialog).pixmap(side, side));
    layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    auto* head = new QLabel(split < 0 ? QString() : text.left(split), &dialog);
    head->setObjectName(QStringLiteral("LongMessageHead"));
    layout->addWidget(head, 0, 1);
    auto* rest = new QPlainTextEdit(split < 0 ? text : text.mid(split + 2), &dialog);
    rest->setObjectName(QStringLiteral("LongMessageText"));
    rest->setReadOnly(true);
    rest->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    rest->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(rest, 1, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
    // As wide as the longest of its first lines (the list scrolls sideways
    // too) and kMostBoxLines high, within the screen.
    const QFontMetrics metrics(rest->font());
    int widest = 0;
    const QStringList lines = rest->toPlainText().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 1000); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(lines[i]));
    }
    const QScreen* screen = parent != nullptr ? parent->screen() : dialog.screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    rest->setMinimumSize(
        std::min(widest + 40, room.width() * 3 / 4),
        std::min(metrics.lineSpacing() * static_cast<int>(kMostBoxLines), room.height() / 2));
    ok->setFocus();
    dialog.exec();
}

// check: the caption of a check box below the text, none when null; whether
// it was ticked when the box closed, however it closed.
bool showOk(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            const QString* check = nullptr) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    if (check != nullptr) {
        box.setCheckBox(new QCheckBox(*check, &box));
    }
    box.exec();
    return box.checkBox() != nullptr && box.checkBox()->isChecked();
}

}  // namespace

void Messages::information(std::string_view text) {
    if (std::count(text.begin(), text.end(), '\n') >= kMostBoxLines) {
        showLongOk(parent_, QStyle::SP_MessageBoxInformation, QStringLiteral("Information"),
                   fromBytes(text));
        return;
    }
    showOk(parent_, QMessageBox::Information, QStringLiteral("Information"), fromBytes(text));
}

bool Messages::informationWithCheck(std::string_view text, std::string_view check) {
    const QString caption = fromBytes(check);
    return showOk(parent_, QMessageBox::Information, QStringLiteral("Information"), fromBytes(text),
                  &caption);
}

void Messages::warning(std::string_view text) {
    showOk(parent_, QMessageBox::Warning, QStringLiteral("Warning"), fromBytes(text));
}

Answer Messages::confirmYesNoCancel(std::string_view text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), fromBytes(text),
                    QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes) {
        return Answer::Yes;
    }
    if (box.clickedButton() == cancel || box.clickedButton() == nullptr) {
        return Answer::Cancel;
    }
    (void)no;
    return Answer::No;
}

void Messages::errorReport(std::string_view message) {
    showOk(parent_, QMessageBox::Critical, title_, fromBytes(errorReportText(message)));
}

}  // namespace kv::qt
