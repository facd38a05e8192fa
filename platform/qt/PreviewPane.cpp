/*
 * Shows the lines around one record of a file, the record's own line in a fixed middle row, with a
 * gutter of line numbers and the matches coloured. A request goes into a one-place slot; a worker
 * thread reads the file and queues the result back to take() on the widget's thread, which lays
 * out and repaints. The mutex guards the slot, the stop flag and a generation counter that grows
 * with each request or clear, so an answer to an older one is dropped. The number of lines read
 * and the row positions both come from linesEachWay(), so reading, painting and mouse lookup
 * agree.
 */
#include "platform/qt/PreviewPane.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>

#include "platform/qt/QtViews.h"
#include "search/Kernel.h"

namespace kv::qt {

namespace {

// Each line is held up to this many bytes: more than any pane shows.
constexpr std::size_t kShownBytes = 2000;
constexpr int kMargin = 4;
// Light blue under the record's line; the search strings keep the views'
// light yellow.
const QColor kRecordRow(214, 230, 255);
const QColor kOccurrence(255, 255, 150);
const QColor kGutter(236, 236, 236);
const QColor kGutterText(110, 110, 110);
const QColor kNote(160, 40, 0);
// The marks of a line held in part: text left out after it, and before it.
const QString kCutAfter = QStringLiteral(" [line cut]");
const QString kCutBefore = QStringLiteral("[line cut] ");

}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreviewPane"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The automatic background fill uses the Window role, so that role takes the Base colour and
    // the pane looks like a text view.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    scroll_->setObjectName(QStringLiteral("PreviewScroll"));
    // The bar takes no focus, so the keys stay with the pane and reach keyPressEvent().
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->hide();
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
    worker_ = std::thread([this] { work(); });
}

// stop_ is set under the lock so that the worker can't miss it between testing its condition and
// going to sleep. A read under way sees it through its cancel callback, which keeps the join
// short. The join must come before the members go, since the worker uses them and a thread still
// joinable at destruction ends the program.
PreviewPane::~PreviewPane() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        ++generation_;
    }
    wake_.notify_all();
    worker_.join();
}

void PreviewPane::setHighlighter(Highlighter highlighter) {
    highlighter_ = std::move(highlighter);
    update();
}

void PreviewPane::setFirstMatch(FirstMatch firstMatch, std::size_t overlap) {
    firstMatch_ = std::move(firstMatch);
    overlap_ = overlap;
    // A record's long line is held where the strings occur: other strings,
    // perhaps another place.
    if (shown_.status == ContextResult::Status::Ok && shown_.recordIndex < shown_.lines.size()) {
        // A line held whole, from its first byte and not cut, already contains each match, so it
        // needs no second read.
        const ContextLine& record = shown_.lines[shown_.recordIndex];
        if (record.cut || record.from > 0) {
            request();
        }
    }
}

// Asking again for the record already shown does nothing, so a repeated selection neither rereads
// the file nor moves the sideways scroll. After clearRecord() the path is empty, and the same
// record is read afresh.
void PreviewPane::showRecord(const std::string& path, std::int64_t line,
                             std::optional<std::int64_t> searchedAtNs) {
    if (path == path_ && line == line_ && searchedAtNs == searchedAtNs_ && !path_.empty()) {
        return;
    }
    path_ = path;
    line_ = line;
    searchedAtNs_ = searchedAtNs;
    request();
}

void PreviewPane::clearRecord() {
    path_.clear();
    line_ = 0;
    shown_ = {};
    note_.clear();
    layOut(false);
    {
        const std::lock_guard lock(mutex_);
        wanted_.reset();
        // Emptying the slot stops a request not yet begun; the new generation cancels one being
        // read and makes take() refuse a result already queued. Without it, old lines could
        // reappear in the cleared pane.
        ++generation_;
    }
    reading_ = false;
    update();
}

// How many lines fit above and below the record, at least 3 even when the pane is too low for
// them. With 200 pixels for rows and a spacing of 16, (200 - 8) / 16 is 12 rows, less one for the
// note is 11, less the record's own leaves 10, so 5 each way.
int PreviewPane::linesEachWay() const {
    const int spacing = std::max(1, fontMetrics().lineSpacing());
    const int rows = (rowsHeight() - 2 * kMargin) / spacing - 1;  // a row for the note
    return std::max(3, (rows - 1) / 2);
}

void PreviewPane::request() {
    if (path_.empty()) {
        return;
    }
    ContextRequest r;
    r.path = path_;
    r.line = line_;
    // The count follows the pane's present height, which is why resizeEvent() may have to ask
    // again.
    r.before = r.after = linesEachWay();
    r.maxLineBytes = kShownBytes;
    r.searchedAtNs = searchedAtNs_;
    r.decoding = decoding_;
    r.firstMatch = firstMatch_;
    r.matchOverlap = overlap_;
    {
        const std::lock_guard lock(mutex_);
        // A request the worker has not yet taken is overwritten: when the user moves quickly
        // through the records, the ones between are not read.
        wanted_ = std::move(r);
        ++generation_;
    }
    // Stays true until take() accepts an answer or clearRecord() is called; a cancelled read posts
    // nothing and leaves it alone.
    reading_ = true;
    wake_.notify_one();
}

void PreviewPane::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The condition is tested before sleeping, so a request made while the worker was busy
        // reading is found here even though its notification came when nobody waited.
        wake_.wait(lock, [this] { return stop_ || wanted_.has_value(); });
        if (stop_) {
            return;
        }
        const ContextRequest r = std::move(*wanted_);
        wanted_.reset();
        // Read under the same lock that emptied the slot, so the number belongs to exactly this
        // request.
        const std::uint64_t generation = generation_;
        // The lock must be released while reading: the cancel callback takes the same mutex, which
        // is not recursive, and request() would otherwise hold up the window for the length of the
        // read.
        lock.unlock();
        ContextResult result = readContext(r, bestKernel(), [this, generation] {
            const std::lock_guard l(mutex_);
            return stop_ || generation_ != generation;
        });
        if (result.status != ContextResult::Status::Cancelled) {
            // Widget state may be touched only on the widget's own thread, so the result travels
            // as a queued call. Qt discards such a call if the pane is destroyed before it is
            // delivered.
            QMetaObject::invokeMethod(
                this,
                [this, generation, result = std::move(result)]() mutable {
                    take(generation, std::move(result));
                },
                Qt::QueuedConnection);
        }
        lock.lock();
    }
}

void PreviewPane::take(std::uint64_t generation, ContextResult result) {
    {
        const std::lock_guard lock(mutex_);
        // The generation can move on between the posting of the result and its delivery, so the
        // worker's own check is not enough. Once it matches, path_ and line_ are still those of
        // the request, and the notes below can name them.
        if (generation != generation_) {
            return;  // a newer record was asked for meanwhile
        }
    }
    reading_ = false;
    shown_ = std::move(result);
    const QString file = fromBytes(path_);
    switch (shown_.status) {
        case ContextResult::Status::Ok:
            note_ = shown_.changed ? QStringLiteral(
                                         "File %1 has changed since the search: the "
                                         "lines may not be those found")
                                         .arg(file)
                                   : QString();
            break;
        case ContextResult::Status::Short:
            note_ = QStringLiteral("File %1 has changed since the search: it has no line %2 now")
                        .arg(file)
                        .arg(line_);
            break;
        case ContextResult::Status::Unreadable:
        case ContextResult::Status::Cancelled:
            note_ =
                QStringLiteral("File %1 can not be read: %2").arg(file, fromBytes(shown_.message));
            shown_.lines.clear();
            break;
    }
    // The lines must be in their final state by now, as the scroll range and the position of the
    // first match are computed from them.
    layOut(true);
    update();
    emit shownChanged();
}

int PreviewPane::gutterWidth() const {
    const std::int64_t last = shown_.lines.empty() ? line_ : shown_.lines.back().number;
    const int digits = static_cast<int>(std::to_string(std::max<std::int64_t>(last, 1)).size());
    return fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 2) + 2 * kMargin;
}

QRect PreviewPane::lineRect(std::int64_t number) const {
    const int spacing = fontMetrics().lineSpacing();
    // With a spacing of 16 and 5 lines each way the record's row starts at 4 + 16 + 80 = 100, and
    // the line five above it at 20, just under the note's row.
    const int middle = kMargin + spacing + linesEachWay() * spacing;  // the record's row
    const std::int64_t row = number - line_;
    // Lines beyond the pane's rows get a null rectangle, which callers take as "not shown". This
    // happens when the pane has shrunk since the lines were read.
    if (path_.empty() || std::abs(row) > linesEachWay()) {
        return {};
    }
    return {0, middle + static_cast<int>(row) * spacing, width(), spacing};
}

// Only lines held are tried, so the note's row and rows past the end of the file give 0, which
// callers replace with the record's line.
std::int64_t PreviewPane::lineAt(QPoint point) const {
    for (const ContextLine& l : shown_.lines) {
        if (lineRect(l.number).contains(point)) {
            return l.number;
        }
    }
    return 0;
}

int PreviewPane::rowsHeight() const {
    // The bar's height is kept free even while it is hidden; otherwise the rows would shift each
    // time a wide line made it appear.
    return height() - scroll_->sizeHint().height();
}

int PreviewPane::textLeft() const {
    return gutterWidth() + kMargin;
}

int PreviewPane::lineWidth(const ContextLine& line) const {
    const QFontMetrics fm = fontMetrics();
    return (line.from > 0 ? fm.horizontalAdvance(kCutBefore) : 0) +
           fm.horizontalAdvance(fromBytes(line.text)) +
           (line.cut ? fm.horizontalAdvance(kCutAfter) : 0);
}

// The x position of byte number at of the held text, counted from where the held part begins and
// not from the start of the line. An offset past the held text gives its end; a line not in sight
// gives nothing. The steps must match those of paintEvent().
std::optional<int> PreviewPane::textX(std::int64_t number, std::size_t at) const {
    for (const ContextLine& l : shown_.lines) {
        if (l.number == number && !lineRect(number).isNull()) {
            const QFontMetrics fm = fontMetrics();
            const std::string_view held(l.text);
            return textLeft() - scroll_->value() +
                   (l.from > 0 ? fm.horizontalAdvance(kCutBefore) : 0) +
                   fm.horizontalAdvance(fromBytes(held.substr(0, std::min(at, held.size()))));
        }
    }
    return std::nullopt;
}

void PreviewPane::layOut(bool sight) {
    const int bar = scroll_->sizeHint().height();
    scroll_->setGeometry(0, height() - bar, width(), bar);
    const int view = std::max(1, width() - textLeft() - kMargin);
    int widest = 0;
    for (const ContextLine& l : shown_.lines) {
        widest = std::max(widest, lineWidth(l));
    }
    // The range is the part of the widest line that does not fit, zero when all fit. Setting it
    // also pulls the present value back inside when the lines have become shorter.
    const int most = std::max(0, widest - view);
    scroll_->setRange(0, most);
    scroll_->setPageStep(view);
    scroll_->setSingleStep(std::max(1, 4 * fontMetrics().horizontalAdvance(QLatin1Char('0'))));
    scroll_->setVisible(most > 0);
    // Resizing, a font change and clearing stop here, which keeps the place the user scrolled to;
    // a new result goes on to bring its match into view.
    if (!sight) {
        return;
    }
    // The record's first match in sight, a third of the way in when it lies
    // beyond the pane's right edge.
    int to = 0;
    if (highlighter_ && shown_.status == ContextResult::Status::Ok &&
        shown_.recordIndex < shown_.lines.size()) {
        const ContextLine& record = shown_.lines[shown_.recordIndex];
        // The two flags tell the highlighter whether the held text begins and ends where the line
        // does, since a cut edge is no true line start or end.
        const auto spans =
            highlighter_(record.text, {.start = record.from == 0, .end = !record.cut});
        if (!spans.empty()) {
            const std::string_view held(record.text);
            const QFontMetrics fm = fontMetrics();
            const int lead = record.from > 0 ? fm.horizontalAdvance(kCutBefore) : 0;
            const auto [from, length] = spans.front();
            const int left = lead + fm.horizontalAdvance(fromBytes(held.substr(0, from)));
            const int right = lead + fm.horizontalAdvance(fromBytes(held.substr(0, from + length)));
            // A match that fits without scrolling leaves the view at the left edge. With a view of
            // 600 and a match from 900 to 950, the value becomes 900 - 200 = 700 and the match
            // stands 200 pixels in.
            if (right > view) {
                to = left - view / 3;
            }
        }
    }
    // Near the end of the widest line the wanted value can exceed the range, so it is held within
    // it.
    scroll_->setValue(std::clamp(to, 0, most));
}

void PreviewPane::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const int gutter = gutterWidth();
    const int rowsBottom = rowsHeight();
    if (!note_.isEmpty()) {
        p.setPen(kNote);
        p.drawText(
            QRect(gutter + kMargin, kMargin, width() - gutter - 2 * kMargin, fm.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, note_);
    }
    const QColor text = palette().color(QPalette::Text);
    const int left = textLeft() - scroll_->value();
    const int beforeWidth = fm.horizontalAdvance(kCutBefore);
    const int afterWidth = fm.horizontalAdvance(kCutAfter);
    // The text first, scrolled and clipped to the right of the gutter.
    p.save();
    p.setClipRect(QRect(gutter, 0, width() - gutter, rowsBottom));
    for (const ContextLine& l : shown_.lines) {
        const QRect row = lineRect(l.number);
        if (row.isNull()) {
            continue;
        }
        const bool record = l.number == line_;
        // Needed again further down, where the strip under the cut mark is repainted in the row's
        // own colour.
        const QColor back = record ? kRecordRow : palette().color(QPalette::Base);
        if (record) {
            p.fillRect(row.adjusted(gutter, 0, 0, 0), kRecordRow);
        }
        const int baseline = row.top() + fm.ascent() + (row.height() - fm.height()) / 2;
        int x = left;
        if (l.from > 0) {
            p.setPen(kNote);
            p.drawText(x, baseline, kCutBefore);
            x += beforeWidth;
        }
        const std::string_view held(l.text);
        const QString shownText = fromBytes(held);
        if (highlighter_) {
            for (const auto& [from, length] :
                 highlighter_(held, {.start = l.from == 0, .end = !l.cut})) {
                // Spans are byte offsets, so both edges are measured as the width of the text
                // before them, from the start of the held text. Their difference is the span's
                // width as it sits in the line, and the colour goes down before the text so as not
                // to cover it.
                const int a = fm.horizontalAdvance(fromBytes(held.substr(0, from)));
                const int b = fm.horizontalAdvance(fromBytes(held.substr(0, from + length)));
                p.fillRect(QRect(x + a, row.top(), b - a, row.height()), kOccurrence);
            }
        }
        p.setPen(text);
        if (!l.cut) {
            p.drawText(x, baseline, shownText);
            continue;
        }
        // A line cut where it is held: the mark stays in sight at the
        // right edge when the text runs beyond the pane.
        const int textRight = std::min(x + fm.horizontalAdvance(shownText), width() - afterWidth);
        p.save();
        p.setClipRect(QRect(gutter, row.top(), std::max(0, textRight - gutter), row.height()));
        p.drawText(x, baseline, shownText);
        p.restore();
        // Covers any match colour that runs under the mark, as those were filled before this
        // narrower clip applied.
        p.fillRect(QRect(textRight, row.top(), afterWidth, row.height()), back);
        p.setPen(kNote);
        p.drawText(textRight, baseline, kCutAfter);
    }
    // Lifts the clip that kept the text out of the gutter; without this nothing drawn in the
    // gutter would appear.
    p.restore();
    // Then the gutter over it: the numbers and the record's mark.
    p.fillRect(QRect(0, 0, gutter, rowsBottom), kGutter);
    for (const ContextLine& l : shown_.lines) {
        const QRect row = lineRect(l.number);
        if (row.isNull()) {
            continue;
        }
        const bool record = l.number == line_;
        if (record) {
            // A small arrow before the number.
            const int h = fm.ascent() / 2;
            const int y = row.center().y();
            const QPoint arrow[3] = {
                {kMargin, y - h / 2 - 1}, {kMargin + h, y}, {kMargin, y + h / 2 + 1}};
            p.setBrush(kNote);
            p.setPen(Qt::NoPen);
            p.drawPolygon(arrow, 3);
        }
        QFont numberFont = font();
        numberFont.setBold(record);
        p.setFont(numberFont);
        p.setPen(record ? text : kGutterText);
        p.drawText(QRect(0, row.top(), gutter - kMargin, row.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(l.number));
    }
    // The loop leaves the font of the last number set, bold if that was the record's.
    p.setFont(font());
    if (hasFocus()) {
        // Where the keys go: Enter, Left, Right, Home and End act here. A
        // thin frame, so that the record's light blue row stays the mark.
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(gutter, 0, width() - gutter, rowsBottom).adjusted(0, 0, -1, -1));
    }
}

// At this height linesEachWay() comes to exactly its minimum of 3: eight rows, less the note's and
// the record's, leave six.
QSize PreviewPane::minimumSizeHint() const {
    // The note's row, the record's and three lines each way, and the
    // sideways scroll bar.
    return {100, 8 * fontMetrics().lineSpacing() + 2 * kMargin + scroll_->sizeHint().height()};
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll range depends on the width, so it is renewed at once with the lines in hand,
    // before any new read answers.
    layOut(false);
    // More room: more lines around.
    if (!path_.empty() && !shown_.lines.empty() &&
        (shown_.lines.front().number > std::max<std::int64_t>(1, line_ - linesEachWay()) ||
         (shown_.status == ContextResult::Status::Ok &&
          shown_.lines.back().number < line_ + linesEachWay() &&
          static_cast<int>(shown_.lines.size() - shown_.recordIndex - 1) >= linesEachWay() - 1))) {
        request();
    }
}

void PreviewPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Text widths, the bar's range and its step are all measured in the font.
        layOut(false);
    }
}

void PreviewPane::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !path_.empty()) {
        // Return ends the handling here, so the key is not passed on to the parent, where it could
        // act a second time.
        emit openAtLine(line_);
        return;
    }
    // Sideways, as a text view scrolls: Left, Right, Home and End.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Left:
                scroll_->triggerAction(QAbstractSlider::SliderSingleStepSub);
                return;
            case Qt::Key_Right:
                scroll_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                return;
            case Qt::Key_Home:
                scroll_->setValue(scroll_->minimum());
                return;
            case Qt::Key_End:
                scroll_->setValue(scroll_->maximum());
                return;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

void PreviewPane::wheelEvent(QWheelEvent* event) {
    // The pane scrolls only sideways: either wheel turns it.
    if (scroll_->isVisible()) {
        // The bar applies its own step and wheel settings to the event. While it is hidden there
        // is nothing to scroll, and the event takes its usual way.
        QCoreApplication::sendEvent(scroll_, event);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void PreviewPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (path_.empty()) {
        return;
    }
    const std::int64_t at = lineAt(event->position().toPoint());
    emit openAtLine(at > 0 ? at : line_);
}

void PreviewPane::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard has no meaningful mouse position, so it acts on the record's
    // line.
    const std::int64_t at = event->reason() == QContextMenuEvent::Mouse ? lineAt(event->pos()) : 0;
    // Fixed before the menu opens: exec() runs an event loop in which the record may change, and
    // the action must open the line the user pointed at.
    const std::int64_t line = at > 0 ? at : line_;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PreviewMenu"));
    QAction* open = menu.addAction(QStringLiteral("&Open at Line"));
    open->setObjectName(QStringLiteral("PreviewOpenAtLine"));
    open->setEnabled(!path_.empty());
    connect(open, &QAction::triggered, this, [this, line] { emit openAtLine(line); });
    menu.exec(event->globalPos());
}

}  // namespace kv::qt
