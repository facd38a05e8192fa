/*
 * Puts text onto Qt widgets late and in bulk. With a batch, a setter or append stores its text and
 * reports the object through dirty(); flush() later moves what is stored into the widget. Several
 * methods of a results view flush first, since the widget may lag behind what was appended. A view
 * that follows another keeps no text and takes its lines from the source's view. The count box
 * works apart from this: it refits at once when its text changes or its panel is resized.
 */
#include "QtViews.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/qt/TextDecoding.h"

namespace kv::qt {

namespace {

// Space kept between the moved controls and their neighbours or the edge.
constexpr int kGap = 6;
// A count is never drawn smaller than this share of the box's own font.
constexpr double kSmallestFont = 0.6;
// Lines this long are not collected with the others.
constexpr std::size_t kDirectBytes = 1 << 20;

}  // namespace

QString fromBytes(std::string_view bytes) {
    return decodeBytes(bytes.data(), bytes.size());
}

std::string toBytes(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

LinesView::LinesView(ResultsView* view, UiBatch* batch) : view_(view), batch_(batch) {}

void LinesView::followLines(LinesView& source, int first, int stride) {
    pending_.clear();
    lines_ = 0;
    source_ = &source;
    first_ = first;
    stride_ = stride;
    view_->shareLines(*source.view_, first, stride);
}

void LinesView::clear() {
    pending_.clear();
    lines_ = 0;
    if (source_ != nullptr) {
        // What the source holds now is not shown here; shared again if lines
        // were put into the view itself.
        source_->flush();
        view_->shareLines(*source_->view_, first_, stride_);
        return;
    }
    view_->clear();
}

// Just the count says that there is a line: nothing is put into the view, yet hasLines() gives
// true.
void LinesView::setOneEmptyLine() {
    clear();
    lines_ = 1;
}

void LinesView::appendLine(std::string_view line) {
    ++lines_;
    if (source_ != nullptr) {
        batch_->dirty(this);
        return;
    }
    // Pending lines must go in before the huge one, or the order would change. A line of exactly
    // 1,048,576 bytes already takes this path.
    if (line.size() >= kDirectBytes) {
        // A huge line goes into the view at once: one copy, not two.
        flush();
        view_->appendUtf8Lines(line);
        return;
    }
    pending_.append(line);
    pending_.push_back('\n');
    batch_->dirty(this);
}

// A follower flushes its source first: the source's view must hold the new lines before this one
// can sync to them.
void LinesView::flush() {
    if (source_ != nullptr) {
        source_->flush();
        view_->syncLines();
        return;
    }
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

// Until the flush the edit still holds the old text, so the caller is given the waiting one.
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
        // Cleared before the edit changes, because setText() can emit textChanged: if a slot then
        // sets another text, its pending mark survives.
        pending_ = false;
        edit_->setText(text_);
    }
}

// Walks back from the cursor over line ends and cuts them: "ab\r\n" with the cursor at 4 becomes
// "ab" with the cursor at 2 and is accepted. "a\nb" with the cursor at 3 has no line end just
// before the cursor, so it keeps its break and is Invalid.
QValidator::State OneLineValidator::validate(QString& text, int& pos) const {
    auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    // An edit ends where the cursor stands: pasted text ends there.
    int from = pos;
    while (from > 0 && isLineEnd(text[from - 1])) {
        --from;
    }
    if (from < pos) {
        text.remove(from, pos - from);
        pos = from;
    }
    return text.contains(u'\r') || text.contains(u'\n') ? Invalid : Acceptable;
}

void holdOneLine(QLineEdit* edit) {
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setValidator(new OneLineValidator(edit));
}

// The geometries and the font found here become the design that fit() measures from, so the
// controls must already be in place. The box is the QObject parent and deletes this object with
// itself.
CountBoxFit::CountBoxFit(QLineEdit* box, QWidget* label, QWidget* before, QWidget* after)
    : QObject(box),
      box_(box),
      label_(label),
      before_(before),
      after_(after),
      boxDesign_(box->geometry()),
      labelDesign_(label->geometry()),
      afterDesign_(after->geometry()),
      font_(box->font()) {
    // What the box draws its text in, as QLineEdit works it out: the style's
    // contents rectangle less the edit's own margin of 2 on each side.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = QRect(QPoint(0, 0), boxDesign_.size());
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    const QMargins margins = box->textMargins();
    // For a box 80 wide whose contents are 76 wide, with no text margins, this gives 80 - 76 + 4 =
    // 8.
    chrome_ = boxDesign_.width() - contents.width() + 4 + margins.left() + margins.right();
    connect(box, &QLineEdit::textChanged, this, [this] { fit(); });
    box->parentWidget()->installEventFilter(this);
}

int CountBoxFit::widthFor(const QFont& font) const {
    // The text and the cursor's pixel after it.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(box_->text()) + 1)) +
           chrome_;
}

// Starts from the design each time, not from the current box, so repeated calls do not add up and
// a shorter count brings the controls back. With a design width of 60, 90 wanted and 20 free on
// the left, the box grows by 20 to the left and by 10 to the right, if that much is free there.
void CountBoxFit::fit() {
    const int wanted = widthFor(font_);
    int left = 0;
    int right = 0;
    if (wanted > boxDesign_.width()) {
        const int grow = wanted - boxDesign_.width();
        // QRect::right() is the last pixel inside, hence the + 1. The room can come out negative;
        // the max with 0 below keeps the bounds of clamp in order.
        const int leftRoom = labelDesign_.left() - (before_->geometry().right() + 1 + kGap);
        left = std::clamp(grow, 0, std::max(0, leftRoom));
        const int rightRoom = box_->parentWidget()->width() - kGap - (afterDesign_.right() + 1);
        right = std::clamp(grow - left, 0, std::max(0, rightRoom));
    }
    box_->setGeometry(boxDesign_.adjusted(-left, 0, right, 0));
    label_->move(labelDesign_.topLeft() - QPoint(left, 0));
    after_->move(afterDesign_.topLeft() + QPoint(right, 0));
    QFont font = font_;
    if (widthFor(font) > box_->width()) {
        // No more room: the largest size at which the whole count shows.
        const qreal design = font_.pointSizeF();
        // A design of 10 points tries 9.5, 9 and so on down to 6, and stops at the first size that
        // fits.
        for (qreal size = design - 0.5; size >= design * kSmallestFont; size -= 0.5) {
            font.setPointSizeF(size);
            if (widthFor(font) <= box_->width()) {
                break;
            }
        }
    }
    if (box_->font() != font) {
        box_->setFont(font);
    }
}

// The room on the right depends on the parent's width, so a resize needs a new fit. The event
// itself is passed on.
bool CountBoxFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_->parentWidget() && event->type() == QEvent::Resize) {
        fit();
    }
    return QObject::eventFilter(watched, event);
}

StatusText::StatusText(QLabel* label, UiBatch* batch) : label_(label), batch_(batch) {}

// Texts set between two flushes replace each other, and the label gets the last one.
void StatusText::setText(std::string_view text) {
    text_ = fromBytes(text);
    batch_->dirty(this);
}

void StatusText::flush() {
    label_->setText(text_);
}

}  // namespace kv::qt
