#include "QtMessages.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "platform/Failure.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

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
