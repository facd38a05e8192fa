#include "QtViews.h"

#include "platform/qt/TextDecoding.h"

namespace kv::qt {

QString fromBytes(std::string_view bytes) {
    return decodeBytes(bytes.data(), bytes.size());
}

std::string toBytes(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

LinesView::LinesView(ResultsView* view, UiBatch* batch) : view_(view), batch_(batch) {}

void LinesView::clear() {
    pending_.clear();
    lines_ = 0;
    view_->clear();
}

void LinesView::setOneEmptyLine() {
    clear();
    lines_ = 1;
}

void LinesView::appendLine(std::string_view line) {
    pending_.append(line);
    pending_.push_back('\n');
    ++lines_;
    batch_->dirty(this);
}

void LinesView::flush() {
    if (pending_.empty()) {
        return;
    }
    view_->appendUtf8Lines(pending_);
    pending_.clear();
}

QString LinesView::text() {
    flush();
    return view_->text();
}

void LinesView::setDisplayFont(const QFont& font, const QColor& colour) {
    view_->setFont(font);
    view_->setTextColor(colour);
}

void LinesView::setWordWrap(bool on) {
    flush();
    view_->setWordWrap(on);
    view_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

qint64 LinesView::caretPosition() const {
    return view_->caretPosition();
}

void LinesView::setCaretPosition(qint64 position) {
    flush();
    view_->setCaretPosition(position);
}

QString LinesView::selectedText() const {
    return view_->selectedText();
}

void LinesView::caretToStart() {
    flush();
    view_->setCaretPosition(0);
    view_->scrollToLine(0);
}

TextBox::TextBox(QLineEdit* edit, UiBatch* batch) : edit_(edit), batch_(batch) {}

std::string TextBox::text() const {
    return toBytes(pending_ ? text_ : edit_->text());
}

void TextBox::setText(std::string_view text) {
    if (batch_ == nullptr) {
        edit_->setText(fromBytes(text));
        return;
    }
    text_ = fromBytes(text);
    pending_ = true;
    batch_->dirty(this);
}

void TextBox::setFocus() {
    edit_->setFocus();
}

void TextBox::flush() {
    if (pending_) {
        pending_ = false;
        edit_->setText(text_);
    }
}

StatusText::StatusText(QLabel* label, UiBatch* batch) : label_(label), batch_(batch) {}

void StatusText::setText(std::string_view text) {
    text_ = fromBytes(text);
    batch_->dirty(this);
}

void StatusText::flush() {
    label_->setText(text_);
}

}  // namespace kv::qt
