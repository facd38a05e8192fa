#include "ResultsView.h"

#include "platform/qt/TextDecoding.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kv::qt {

namespace {

constexpr int kMargin = 4;
// Enough for several screens of lines; more are dropped between operations.
constexpr std::size_t kMaxLayouts = 512;
constexpr int kAutoScrollMs = 50;

bool isAscii(const char* data, qint64 size) {
    qint64 i = 0;
    std::uint64_t bits = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        bits |= word;
    }
    for (; i < size; ++i) {
        bits |= static_cast<unsigned char>(data[i]);
    }
    return (bits & 0x8080808080808080ULL) == 0;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

bool before(qint64 lineA, int rowA, qint64 lineB, int rowB) {
    return lineA < lineB || (lineA == lineB && rowA < rowB);
}

}  // namespace

GrowingBytes::~GrowingBytes() {
    std::free(data_);
}

void GrowingBytes::append(const char* bytes, qint64 count) {
    if (size_ + count > capacity_) {
        // Half as much again: spare room stays under half the text.
        const qint64 wanted = std::max(size_ + count, capacity_ + capacity_ / 2 + 4096);
        auto* grown = static_cast<char*>(std::realloc(data_, static_cast<std::size_t>(wanted)));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        data_ = grown;
        capacity_ = wanted;
    }
    std::memcpy(data_ + size_, bytes, static_cast<std::size_t>(count));
    size_ += count;
}

void GrowingBytes::release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

ResultsView::ResultsView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    rowH_ = std::max(1, QFontMetrics(font()).lineSpacing());
    updateScrollBars();
}

ResultsView::~ResultsView() = default;

// --- the lines ------------------------------------------------------------

void ResultsView::appendUtf8Lines(std::string_view lines) {
    if (lines.empty()) {
        return;
    }
    const qint64 oldCount = lineCount();
    if (oldCount == 0) {
        // An empty view shows one empty line; a paint may have laid it out.
        layouts_.erase(0);
    }
    const qint64 base = bytes_.size();
    bytes_.append(lines.data(), static_cast<qint64>(lines.size()));
    if (lines.back() != '\n') {
        bytes_.append("\n", 1);
    }
    const char* data = bytes_.data();
    const qint64 end = bytes_.size();
    const bool ascii = isAscii(data + base, end - base);
    qint64 chars = charStart_.back();
    for (qint64 p = base; p < end;) {
        const auto* nl = static_cast<const char*>(std::memchr(data + p, '\n', end - p));
        const qint64 e = nl - data;
        const qint64 bytes = e - p;
        const qint64 length = (ascii || isAscii(data + p, bytes))
                                  ? bytes
                                  : decodedLength(data + p, static_cast<std::size_t>(bytes));
        chars += length + 1;
        byteStart_.append(e + 1);
        charStart_.append(chars);
        if (length > longestChars_) {
            longestChars_ = length;
            longestLine_ = lineCount() - 1;
            longestMeasured_ = false;
        }
        p = e + 1;
    }
    updateScrollBars();
    // Only a repaint when the new lines can be on screen.
    if (oldCount <= top_.line + fullRows() + 1) {
        viewport()->update();
    }
}

void ResultsView::appendLines(const QStringList& lines) {
    std::string utf8;
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        utf8.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        utf8.push_back('\n');
    }
    appendUtf8Lines(utf8);
}

void ResultsView::clear() {
    // Assignment frees the memory; clear() would keep the capacity.
    bytes_.release();
    byteStart_ = QList<qint64>{0};
    charStart_ = QList<qint64>{0};
    longestLine_ = -1;
    longestChars_ = -1;
    longestMeasured_ = false;
    widest_ = 0;
    layouts_.clear();
    anchor_ = caret_ = 0;
    goalX_ = -1;
    top_ = Row{};
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    emit selectionChanged();
}

QString ResultsView::line(qint64 index) const {
    if (index < 0 || index >= lineCount()) {
        return QString();
    }
    const qint64 from = byteStart_[index];
    return decodeBytes(bytes_.data() + from,
                       static_cast<std::size_t>(byteStart_[index + 1] - from - 1));
}

QString ResultsView::text() const {
    if (lineCount() == 0) {
        return QString();
    }
    return decodeBytes(bytes_.data(), static_cast<std::size_t>(bytes_.size()) - 1);
}

qint64 ResultsView::textLength() const {
    return lineCount() == 0 ? 0 : charStart_.back() - 1;
}

qint64 ResultsView::lineStart(qint64 line) const {
    return lineCount() == 0 ? 0 : charStart_[line];
}

qint64 ResultsView::lineLength(qint64 line) const {
    return lineCount() == 0 ? 0 : charStart_[line + 1] - charStart_[line] - 1;
}

qint64 ResultsView::lineOf(qint64 position) const {
    auto it = std::upper_bound(charStart_.cbegin(), charStart_.cend(), position);
    const qint64 line = (it - charStart_.cbegin()) - 1;
    return std::clamp<qint64>(line, 0, shownLines() - 1);
}

QString ResultsView::textBetween(qint64 from, qint64 to) const {
    if (to <= from) {
        return QString();
    }
    const qint64 a = lineOf(from);
    const qint64 b = lineOf(to);
    const qint64 colA = from - lineStart(a);
    const qint64 colB = to - lineStart(b);
    if (a == b) {
        return line(a).mid(colA, colB - colA);
    }
    // The whole lines between come out of the buffer in one piece.
    const qint64 midFrom = byteStart_[a + 1];
    return line(a).mid(colA) + QLatin1Char('\n') +
           decodeBytes(bytes_.data() + midFrom, static_cast<std::size_t>(byteStart_[b] - midFrom)) +
           line(b).left(colB);
}

std::size_t ResultsView::memoryBytes() const {
    return static_cast<std::size_t>(bytes_.capacity()) +
           static_cast<std::size_t>(byteStart_.capacity() + charStart_.capacity()) * sizeof(qint64);
}

// --- caret and selection --------------------------------------------------

qint64 ResultsView::caretPosition() const {
    return std::min(anchor_, caret_);
}

void ResultsView::setCaretPosition(qint64 position) {
    select(position, position);
}

void ResultsView::select(qint64 anchor, qint64 caret) {
    anchor_ = std::clamp<qint64>(anchor, 0, textLength());
    caret_ = std::clamp<qint64>(caret, 0, textLength());
    goalX_ = -1;
    viewport()->update();
    emit selectionChanged();
}

void ResultsView::selectAll() {
    select(0, textLength());
}

QString ResultsView::selectedText() const {
    return textBetween(std::min(anchor_, caret_), std::max(anchor_, caret_));
}

void ResultsView::copy() {
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

void ResultsView::moveCaret(qint64 position, bool keepAnchor) {
    caret_ = std::clamp<qint64>(position, 0, textLength());
    if (!keepAnchor) {
        anchor_ = caret_;
    }
    ensureCaretVisible();
    viewport()->update();
    emit selectionChanged();
}

// --- layout ---------------------------------------------------------------

int ResultsView::wrapWidth() const {
    return std::max(rowH_, viewport()->width() - 2 * kMargin);
}

int ResultsView::rowHeight() const {
    return rowH_;
}

int ResultsView::fullRows() const {
    return std::max(1, viewport()->height() / rowH_);
}

void ResultsView::trimLayouts() const {
    if (layouts_.size() > kMaxLayouts) {
        layouts_.clear();
    }
}

QTextLayout* ResultsView::layout(qint64 index) const {
    if (auto it = layouts_.find(index); it != layouts_.end()) {
        return it->second.get();
    }
    QString text = line(index);
    // A line separator would break the row; the reading rule has ended the line already.
    text.replace(QChar::LineSeparator, QLatin1Char(' '))
        .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    auto made = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    made->setTextOption(option);
    made->setCacheEnabled(true);
    const int width = wrapWidth();
    layoutWidth_ = width;
    made->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine tl = made->createLine();
        if (!tl.isValid()) {
            break;
        }
        tl.setLineWidth(width);
        tl.setPosition(QPointF(0, row * rowH_));
    }
    made->endLayout();
    if (!wrap_ && made->lineCount() > 0) {
        widest_ = std::max(widest_, made->lineAt(0).naturalTextWidth());
    }
    QTextLayout* result = made.get();
    layouts_.emplace(index, std::move(made));
    return result;
}

int ResultsView::rowsOf(qint64 line) const {
    return wrap_ ? std::max(1, layout(line)->lineCount()) : 1;
}

ResultsView::Row ResultsView::advance(Row r, qint64 rows) const {
    if (!wrap_) {
        return Row{std::clamp<qint64>(r.line + rows, 0, shownLines() - 1), 0};
    }
    while (rows > 0) {
        const int count = rowsOf(r.line);
        const qint64 left = count - 1 - r.row;
        if (rows <= left) {
            r.row += static_cast<int>(rows);
            return r;
        }
        if (r.line + 1 >= shownLines()) {
            r.row = count - 1;
            return r;
        }
        rows -= left + 1;
        ++r.line;
        r.row = 0;
    }
    while (rows < 0) {
        if (-rows <= r.row) {
            r.row += static_cast<int>(rows);
            return r;
        }
        if (r.line == 0) {
            r.row = 0;
            return r;
        }
        rows += r.row + 1;
        --r.line;
        r.row = rowsOf(r.line) - 1;
    }
    return r;
}

ResultsView::Row ResultsView::rowOf(qint64 position) const {
    const qint64 line = lineOf(position);
    if (!wrap_) {
        return Row{line, 0};
    }
    const QTextLine tl =
        layout(line)->lineForTextPosition(static_cast<int>(position - lineStart(line)));
    return Row{line, tl.isValid() ? tl.lineNumber() : 0};
}

ResultsView::Row ResultsView::rowAtY(int y) const {
    const int rows = y >= 0 ? y / rowH_ : -((-y + rowH_ - 1) / rowH_);
    return advance(top_, rows);
}

qint64 ResultsView::positionAt(QPoint point) const {
    const Row r = rowAtY(point.y());
    const QTextLine tl = layout(r.line)->lineAt(r.row);
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    return lineStart(r.line) + tl.xToCursor(x);
}

void ResultsView::setHighlighter(Highlighter highlighter) {
    highlighter_ = std::move(highlighter);
    viewport()->update();
}

qint64 ResultsView::lineAtPoint(QPoint point) const {
    return rowAtY(point.y()).line;
}

qint64 ResultsView::caretLine() const {
    return lineOf(caret_);
}

qreal ResultsView::caretX() const {
    const Row r = rowOf(caret_);
    return layout(r.line)->lineAt(r.row).cursorToX(static_cast<int>(caret_ - lineStart(r.line)));
}

QRect ResultsView::cursorRect(qint64 position) const {
    position = std::clamp<qint64>(position, 0, textLength());
    const Row r = rowOf(position);
    const QTextLine tl = layout(r.line)->lineAt(r.row);
    const qreal x = tl.cursorToX(static_cast<int>(position - lineStart(r.line)));
    const qint64 y = rowsBetween(top_, r) * rowH_;
    return QRect(static_cast<int>(x) + kMargin - horizontalScrollBar()->value(),
                 static_cast<int>(y), 1, rowH_);
}

qint64 ResultsView::rowsBetween(Row a, Row b) const {
    // Signed; only ever asked about rows near the screen.
    if (!wrap_) {
        return b.line - a.line;
    }
    const bool backwards = before(b.line, b.row, a.line, a.row);
    if (backwards) {
        std::swap(a, b);
    }
    qint64 count = 0;
    while (a.line < b.line) {
        count += rowsOf(a.line) - a.row;
        ++a.line;
        a.row = 0;
    }
    count += b.row - a.row;
    return backwards ? -count : count;
}

void ResultsView::relayout() {
    layouts_.clear();
    widest_ = 0;
    rangeWidest_ = 0;
    longestMeasured_ = false;
    goalX_ = -1;  // the rows are new
    updateScrollBars();
    viewport()->update();
}

void ResultsView::setWordWrap(bool on) {
    if (on == wrap_) {
        return;
    }
    wrap_ = on;
    // The top line stays on top; its rows are new.
    top_.row = 0;
    if (on) {
        horizontalScrollBar()->setValue(0);
    }
    relayout();
}

QColor ResultsView::textColor() const {
    return palette().color(QPalette::Text);
}

void ResultsView::setTextColor(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, colour);
    setPalette(pal);
}

// --- scrolling ------------------------------------------------------------

void ResultsView::updateScrollBars() {
    const int rows = fullRows();
    if (wrap_) {
        const qint64 last = shownLines() - 1;
        maxTop_ = advance(Row{last, rowsOf(last) - 1}, -(rows - 1));
    } else {
        maxTop_ = Row{std::max<qint64>(0, shownLines() - rows), 0};
    }
    if (before(maxTop_.line, maxTop_.row, top_.line, top_.row)) {
        top_ = maxTop_;
    }
    QScrollBar* v = verticalScrollBar();
    syncing_ = true;
    v->setRange(0, static_cast<int>(maxTop_.line));
    v->setPageStep(rows);
    v->setSingleStep(1);
    v->setValue(static_cast<int>(top_.line));
    syncing_ = false;

    QScrollBar* h = horizontalScrollBar();
    if (wrap_) {
        h->setRange(0, 0);
    } else {
        if (!longestMeasured_ && longestLine_ >= 0) {
            layout(longestLine_);
            longestMeasured_ = true;
        }
        rangeWidest_ = widest_;
        const int content = static_cast<int>(std::ceil(widest_)) + 2 * kMargin + 1;
        h->setRange(0, std::max(0, content - viewport()->width()));
        h->setPageStep(viewport()->width());
        h->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
    }
}

void ResultsView::setTop(Row top) {
    if (top.line < 0) {
        top = Row{};
    }
    if (before(maxTop_.line, maxTop_.row, top.line, top.row)) {
        top = maxTop_;
    }
    top_ = top;
    syncing_ = true;
    verticalScrollBar()->setValue(static_cast<int>(top_.line));
    syncing_ = false;
    viewport()->update();
}

void ResultsView::scrollRows(qint64 rows) {
    setTop(advance(top_, rows));
}

void ResultsView::scrollToLine(qint64 line) {
    setTop(Row{std::clamp<qint64>(line, 0, shownLines() - 1), 0});
}

void ResultsView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    if (!syncing_) {
        top_ = Row{verticalScrollBar()->value(), 0};
    }
    viewport()->update();
}

void ResultsView::ensureCaretVisible() {
    const Row r = rowOf(caret_);
    if (before(r.line, r.row, top_.line, top_.row)) {
        setTop(r);
    } else {
        const Row bottom = advance(top_, fullRows() - 1);
        if (before(bottom.line, bottom.row, r.line, r.row)) {
            setTop(advance(r, -(fullRows() - 1)));
        }
    }
    if (!wrap_) {
        QScrollBar* h = horizontalScrollBar();
        const int x = static_cast<int>(caretX());
        const int visible = viewport()->width() - 2 * kMargin;
        if (x < h->value()) {
            h->setValue(x - visible / 4);
        } else if (x > h->value() + visible) {
            if (h->maximum() < x) {
                // A line wider than any measured so far.
                updateScrollBars();
            }
            h->setValue(x - visible + visible / 4);
        }
    }
}

// --- painting -------------------------------------------------------------

void ResultsView::paintEvent(QPaintEvent* /*event*/) {
    trimLayouts();
    QPainter p(viewport());
    const QPalette pal = palette();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(pal.brush(group, QPalette::Highlight));
    selected.setForeground(pal.brush(group, QPalette::HighlightedText));
    // Light yellow under each occurrence of the search strings.
    QTextCharFormat highlight;
    highlight.setBackground(QColor(255, 255, 150));
    p.setPen(pal.color(group, QPalette::Text));
    const qreal x = kMargin - horizontalScrollBar()->value();
    const qint64 from = std::min(anchor_, caret_);
    const qint64 to = std::max(anchor_, caret_);
    const int height = viewport()->height();
    const qreal newlineWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));

    int y = -top_.row * rowH_;
    for (qint64 i = top_.line; i < shownLines() && y < height; ++i) {
        QTextLayout* l = layout(i);
        const qint64 start = lineStart(i);
        const qint64 end = start + lineLength(i);
        QList<QTextLayout::FormatRange> ranges;
        if (highlighter_ && i < lineCount()) {
            const char* bytes = bytes_.data() + byteStart_[i];
            const auto size = static_cast<std::size_t>(byteStart_[i + 1] - byteStart_[i] - 1);
            for (const auto& [at, length] : highlighter_(i, std::string_view(bytes, size))) {
                const qsizetype a = decodedLength(bytes, at);
                const qsizetype n = decodedLength(bytes + at, length);
                ranges.append({static_cast<int>(a), static_cast<int>(n), highlight});
            }
        }
        if (from < to && from <= end && to > start) {
            const qint64 a = std::max(from, start) - start;
            const qint64 b = std::min(to, end) - start;
            if (b > a) {
                ranges.append({static_cast<int>(a), static_cast<int>(b - a), selected});
            }
        }
        const QPointF origin(x, y);
        l->draw(&p, origin, ranges);
        if (i + 1 < lineCount() && from <= end && to > end) {
            // The selected line end, as a space's width of highlight.
            const QTextLine last = l->lineAt(l->lineCount() - 1);
            p.fillRect(QRectF(x + last.naturalTextWidth(), y + last.y(), newlineWidth, rowH_),
                       selected.background());
        }
        if (hasFocus() && caret_ >= start && caret_ <= end) {
            l->drawCursor(&p, origin, static_cast<int>(caret_ - start), 1);
        }
        y += std::max(1, l->lineCount()) * rowH_;
    }
    if (!wrap_ && widest_ > rangeWidest_ && !rangeQueued_) {
        // A wider line came into view: the scroll bar learns of it after this paint.
        rangeQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rangeQueued_ = false;
            updateScrollBars();
        });
    }
}

void ResultsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (wrap_ && wrapWidth() != layoutWidth_) {
        layouts_.clear();
    }
    updateScrollBars();
}

void ResultsView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rowH_ = std::max(1, QFontMetrics(font()).lineSpacing());
        relayout();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void ResultsView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ResultsView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// --- keyboard -------------------------------------------------------------

void ResultsView::moveVertically(qint64 rows, bool keepAnchor) {
    if (goalX_ < 0) {
        goalX_ = caretX();
    }
    const qreal goal = goalX_;
    const Row here = rowOf(caret_);
    const Row there = advance(here, rows);
    qint64 position;
    if (there.line == here.line && there.row == here.row) {
        // Nothing further that way: to the start or the end of the text.
        position = rows < 0 ? 0 : textLength();
    } else {
        const QTextLine tl = layout(there.line)->lineAt(there.row);
        position = lineStart(there.line) + tl.xToCursor(goal);
    }
    moveCaret(position, keepAnchor);
    goalX_ = goal;
}

void ResultsView::keyPressEvent(QKeyEvent* event) {
    using K = QKeySequence;
    const qint64 line = lineOf(caret_);
    const int col = static_cast<int>(caret_ - lineStart(line));
    auto step = [&](bool forward, QTextLayout::CursorMode mode) -> qint64 {
        if (forward) {
            if (col >= lineLength(line)) {
                return caret_ + 1;  // over the line end
            }
            return lineStart(line) + layout(line)->nextCursorPosition(col, mode);
        }
        if (col == 0) {
            return caret_ - 1;
        }
        return lineStart(line) + layout(line)->previousCursorPosition(col, mode);
    };
    auto rowEdge = [&](bool end) -> qint64 {
        const Row r = rowOf(caret_);
        const QTextLine tl = layout(r.line)->lineAt(r.row);
        qint64 c = end ? tl.textStart() + tl.textLength() : tl.textStart();
        if (end && r.row + 1 < rowsOf(r.line) && c > tl.textStart()) {
            --c;  // before the break, so the caret stays on this row
        }
        return lineStart(r.line) + c;
    };
    const int page = std::max(1, fullRows() - 1);
    const bool extend = event->modifiers() & Qt::ShiftModifier;

    if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::MoveToPreviousChar) || event->matches(K::SelectPreviousChar)) {
        if (hasSelection() && !extend) {
            moveCaret(std::min(anchor_, caret_), false);
        } else {
            moveCaret(step(false, QTextLayout::SkipCharacters), extend);
        }
    } else if (event->matches(K::MoveToNextChar) || event->matches(K::SelectNextChar)) {
        if (hasSelection() && !extend) {
            moveCaret(std::max(anchor_, caret_), false);
        } else {
            moveCaret(step(true, QTextLayout::SkipCharacters), extend);
        }
    } else if (event->matches(K::MoveToPreviousWord) || event->matches(K::SelectPreviousWord)) {
        moveCaret(step(false, QTextLayout::SkipWords), extend);
    } else if (event->matches(K::MoveToNextWord) || event->matches(K::SelectNextWord)) {
        moveCaret(step(true, QTextLayout::SkipWords), extend);
    } else if (event->matches(K::MoveToPreviousLine) || event->matches(K::SelectPreviousLine)) {
        moveVertically(-1, extend);
        return;
    } else if (event->matches(K::MoveToNextLine) || event->matches(K::SelectNextLine)) {
        moveVertically(1, extend);
        return;
    } else if (event->matches(K::MoveToPreviousPage) || event->matches(K::SelectPreviousPage)) {
        scrollRows(-page);
        moveVertically(-page, extend);
        return;
    } else if (event->matches(K::MoveToNextPage) || event->matches(K::SelectNextPage)) {
        scrollRows(page);
        moveVertically(page, extend);
        return;
    } else if (event->matches(K::MoveToStartOfLine) || event->matches(K::SelectStartOfLine)) {
        moveCaret(rowEdge(false), extend);
    } else if (event->matches(K::MoveToEndOfLine) || event->matches(K::SelectEndOfLine)) {
        moveCaret(rowEdge(true), extend);
    } else if (event->matches(K::MoveToStartOfDocument) ||
               event->matches(K::SelectStartOfDocument)) {
        moveCaret(0, extend);
    } else if (event->matches(K::MoveToEndOfDocument) || event->matches(K::SelectEndOfDocument)) {
        moveCaret(textLength(), extend);
    } else if (event->modifiers() == Qt::ControlModifier &&
               (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        scrollRows(event->key() == Qt::Key_Up ? -1 : 1);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               event->modifiers() == Qt::NoModifier && lineCount() > 0) {
        emit activated(caretLine());
    } else {
        event->ignore();
        return;
    }
    goalX_ = -1;
    event->accept();
}

// --- mouse ----------------------------------------------------------------

void ResultsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qint64 position = positionAt(event->position().toPoint());
    caret_ = position;
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = position;
    }
    goalX_ = -1;
    dragging_ = true;
    dragPoint_ = event->position().toPoint();
    viewport()->update();
    emit selectionChanged();
}

void ResultsView::dragTo(QPoint point) {
    const QRect area = viewport()->rect();
    const QPoint inside(std::clamp(point.x(), area.left(), area.right()),
                        std::clamp(point.y(), area.top(), area.bottom()));
    // Above or below the view, the selection reaches the row at the edge.
    const qint64 position = positionAt(QPoint(point.x(), inside.y()));
    if (position != caret_) {
        caret_ = position;
        viewport()->update();
        emit selectionChanged();
    }
}

void ResultsView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    dragPoint_ = event->position().toPoint();
    dragTo(dragPoint_);
    if (viewport()->rect().contains(dragPoint_)) {
        autoScroll_.stop();
    } else if (!autoScroll_.isActive()) {
        autoScroll_.start(kAutoScrollMs, this);
    }
}

void ResultsView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != autoScroll_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!dragging_) {
        autoScroll_.stop();
        return;
    }
    const QRect area = viewport()->rect();
    // Faster the further the pointer is outside.
    if (dragPoint_.y() < area.top()) {
        scrollRows(-(1 + (area.top() - dragPoint_.y()) / rowH_));
    } else if (dragPoint_.y() > area.bottom()) {
        scrollRows(1 + (dragPoint_.y() - area.bottom()) / rowH_);
    }
    QScrollBar* h = horizontalScrollBar();
    if (dragPoint_.x() < area.left()) {
        h->setValue(h->value() - h->singleStep());
    } else if (dragPoint_.x() > area.right()) {
        h->setValue(h->value() + h->singleStep());
    }
    dragTo(dragPoint_);
}

void ResultsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = false;
    autoScroll_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void ResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qint64 position = positionAt(event->position().toPoint());
    const qint64 index = lineOf(position);
    const QString text = line(index);
    qint64 a = position - lineStart(index);
    qint64 b = a;
    if (b < text.size() && isWordChar(text[b])) {
        while (a > 0 && isWordChar(text[a - 1])) {
            --a;
        }
        while (b < text.size() && isWordChar(text[b])) {
            ++b;
        }
    } else if (b < text.size()) {
        ++b;  // not in a word: the one character
    }
    dragging_ = false;
    anchor_ = lineStart(index) + a;
    caret_ = lineStart(index) + b;
    goalX_ = -1;
    viewport()->update();
    emit selectionChanged();
    if (lineCount() > 0) {
        emit activated(index);
    }
}

void ResultsView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 || (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    wheelAccum_ += delta.y();
    const int notches = wheelAccum_ / 120;
    wheelAccum_ -= notches * 120;
    if (notches != 0) {
        scrollRows(-static_cast<qint64>(notches) * QApplication::wheelScrollLines());
    }
    event->accept();
}

}  // namespace kv::qt
