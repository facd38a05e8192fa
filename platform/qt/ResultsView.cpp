/*
 * Shows a growing list of text lines with a caret, a selection, wrapping and highlights, and lays
 * out text only where it is needed. Lines arrive as UTF-8 bytes in a model that several views may
 * share; rows_ indexes those of this view. Positions count UTF-16 units over the whole text, with
 * one more for each line end. A position leads to a line, a piece of that line and a row in the
 * piece's cached layout; a mouse point goes the other way. A change of font, width or wrapping
 * drops stale layouts before the scroll range is worked out again.
 */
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
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kv::qt {

namespace {

// Blank pixels beside the text. Text x coordinates leave it out, so drawing adds it and hit
// testing takes it off.
constexpr int kMargin = 4;
// Enough for several screens of lines; more are dropped between operations.
constexpr std::size_t kMaxLayouts = 512;
// Laid-out text costs some 40 bytes a character: a bound on what is kept.
constexpr qint64 kMaxLayoutChars = 512 * 1024;
// Time between two scroll steps while a drag is held outside the viewport.
constexpr int kAutoScrollMs = 50;
// Here the size of the margin searched on each side of a piece for highlights.
constexpr qint64 kPieceBytes = RowGeometry::kPieceBytes;
// How far a double click looks for the ends of a word.
constexpr qint64 kWordReach = 1024;

// The text of the bytes: UTF-8, other bytes as Windows-1252. A byte order
// mark stays a character, wherever the bytes start, so that a line, a piece
// and the whole text decode alike.
QString decode(const char* data, qint64 size) {
    return decodeBytes(data, static_cast<std::size_t>(size));
}

// Handed to rows_ as its measure of text. It has to count exactly the units that decode() makes,
// or columns would drift away from the laid-out text.
std::size_t utf16Length(const char* data, std::size_t size) {
    return static_cast<std::size_t>(decodedLength(data, size));
}

// Marks count too, so that a letter followed by a combining accent does not cut a word in two.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

}  // namespace

// rowsOf_ lets the row geometry ask for a segment's row count only when it needs one, since an
// answer may mean laying text out.
ResultsView::ResultsView(QWidget* parent)
    : QAbstractScrollArea(parent),
      rows_(utf16Length),
      rowsOf_([this](std::int64_t seg) { return rowsOf(seg); }) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // At least 1, because fullRows() and rowAtY() divide by it.
    rowH_ = std::max(1, QFontMetrics(font()).lineSpacing());
    charWidth_ = std::max<qreal>(1, QFontMetricsF(font()).averageCharWidth());
    rows_.setCharWidth(charWidth_);
    // Wrapped, the bar's units are segments, which may be many rows: its
    // arrows and pages move by rows.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Unwrapped, a unit of the bar is one line and one row, so the bar's own step is already
        // right.
        if (!wrap_) {
            return;
        }
        // One row less than the view holds, so that a row of the old page stays in sight; a view
        // one row high still moves.
        const qint64 page = std::max(1, fullRows() - 1);
        qint64 rows = 0;
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                rows = 1;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                rows = -1;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                rows = page;
                break;
            case QAbstractSlider::SliderPageStepSub:
                rows = -page;
                break;
            default:
                return;
        }
        // Qt has already moved the slider position for this action but not yet the value. Putting
        // it back leaves the whole move to scrollRows(); otherwise the bar would also jump by
        // segments.
        verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
        scrollRows(rows);
    });
    updateScrollBars();
}

ResultsView::~ResultsView() = default;

// --- the lines ------------------------------------------------------------

void ResultsView::appendUtf8Lines(std::string_view lines) {
    if (lines.empty()) {
        return;
    }
    if (model_ != own_) {
        // Lines of its own: the view keeps what it shows and stops sharing.
        for (qint64 line = 0; line < lineCount(); ++line) {
            // Copied one by one, because with a stride the lines shown here do not lie side by
            // side in the shared buffer.
            const std::string_view bytes = model_->line(modelLine(line));
            own_->append(bytes);
            // Appending no bytes adds no line, so an empty line goes in as its line end alone.
            if (bytes.empty()) {
                own_->append("\n");
            }
        }
        model_ = own_;
        generation_ = own_->generation();
        // Own lines are numbered from 0 without gaps. Each line keeps its index in the view, so
        // caret, selection and layouts need no reset.
        base_ = first_ = 0;
        stride_ = 1;
    }
    own_->append(lines);
    // Only this view takes the new lines up here; a view that shares the model does so in its own
    // syncLines().
    takeLines();
}

void ResultsView::shareLines(ResultsView& source, int first, int stride) {
    own_->clear();
    model_ = source.model_;
    // Listed once, however often it shares. A follower that is destroyed leaves a null pointer in
    // the list, which clear() skips.
    if (!source.followers_.contains(this)) {
        source.followers_.append(this);
    }
    first_ = first;
    // clear() divides by the stride, so it must not be 0.
    stride_ = std::max(1, stride);
    clear();
}

// A new generation means that the model was cleared: the indexes, positions and layouts held here
// describe lines that are gone, so they are dropped before any line is counted again.
void ResultsView::syncLines() {
    if (model_->generation() != generation_) {
        generation_ = model_->generation();
        base_ = first_;
        resetLines();
    }
    takeLines();
}

void ResultsView::takeLines() {
    const qint64 oldCount = lineCount();
    if (modelLine(oldCount) >= model_->count()) {
        return;
    }
    if (oldCount == 0) {
        // An empty view shows one empty line; a paint may have laid it out.
        layouts_.erase(LayoutKey{0, 0});
    }
    rows_.take(*model_, base_, stride_);
    updateScrollBars();
    // Only a repaint when the new lines can be on screen.
    if (oldCount <= topLine() + fullRows() + 1) {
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
    if (model_ == own_) {
        own_->clear();
        generation_ = own_->generation();
        base_ = 0;
        // No view may show lines that are gone, even for a moment.
        for (const QPointer<ResultsView>& follower : followers_) {
            if (follower != nullptr) {
                follower->syncLines();
            }
        }
    } else {
        // Shared lines stay for the other view: this one shows those that
        // come from now on.
        generation_ = model_->generation();
        base_ = first_;
        if (model_->count() > first_) {
            base_ += (model_->count() - first_ + stride_ - 1) / stride_ * stride_;
        }
    }
    resetLines();
}

// Back to an empty text at the first row. rows_ is reset first, because updateScrollBars() takes
// the range from it.
void ResultsView::resetLines() {
    rows_.reset();
    measuredLongest_ = -1;
    layouts_.clear();
    layoutChars_ = 0;
    anchor_ = caret_ = 0;
    // -1 means that no x is being kept for moves up and down; the next such move starts from the
    // caret's own.
    goalX_ = -1;
    top_ = Row{};
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    emit selectionChanged();
}

// The result is a view into the model's buffer, not a copy, so it must not outlive the bytes
// there. An index outside the lines gives an empty view.
std::string_view ResultsView::lineBytes(qint64 index) const {
    if (index < 0 || index >= lineCount()) {
        return {};
    }
    return model_->line(modelLine(index));
}

QString ResultsView::line(qint64 index) const {
    if (index < 0 || index >= lineCount()) {
        return QString();
    }
    const qint64 from = byteFrom(index);
    return decode(model_->data() + from, byteTo(index) - from);
}

QString ResultsView::text() const {
    if (lineCount() == 0) {
        return QString();
    }
    // Without gaps the lines lie in the buffer with their line ends between them, so one decode
    // gives the whole text.
    if (stride_ == 1) {
        const qint64 from = byteFrom(0);
        return decode(model_->data() + from, byteTo(lineCount() - 1) - from);
    }
    return textBetween(0, textLength());
}

qint64 ResultsView::textLength() const {
    return rows_.textLength();
}

QString ResultsView::lineText(qint64 line, qint64 from, qint64 to) const {
    // The second test also covers the empty line that a view without lines shows.
    if (to <= from || line >= lineCount()) {
        return QString();
    }
    if (!rows_.isLong(line)) {
        return this->line(line).mid(from, to - from);
    }
    // Only the pieces holding the first and last wanted character, and those between, are decoded,
    // not the whole of a huge line. Looking up to - 1 keeps a range that ends on a piece's edge
    // from pulling in the next piece.
    const int a = pieceAt(line, from);
    const int b = pieceAt(line, to - 1);
    const qint64 bytesFrom = byteFrom(line) + rows_.pieceByte(line, a);
    const QString part = decode(model_->data() + bytesFrom,
                                byteFrom(line) + rows_.pieceByte(line, b + 1) - bytesFrom);
    // The decoded part begins at the start of piece a: if that is column 4000, column 4100 is
    // found at 100.
    return part.mid(from - pieceStart(line, a), to - from);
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
        return lineText(a, colA, colB);
    }
    QString text = lineText(a, colA, lineLength(a)) + QLatin1Char('\n');
    if (stride_ == 1) {
        // The whole lines between come out of the buffer in one piece.
        const qint64 midFrom = byteFrom(a + 1);
        // These bytes include the line end before line b, so the text ends in "\n" as in the other
        // branch. When b is a + 1 they are none.
        text += decode(model_->data() + midFrom, byteFrom(b) - midFrom);
    } else {
        for (qint64 line = a + 1; line < b; ++line) {
            text += this->line(line) + QLatin1Char('\n');
        }
    }
    return text + lineText(b, 0, colB);
}

// A shared model is left out and counts with the view that owns it, so that adding up the views
// does not count its lines twice.
std::size_t ResultsView::memoryBytes() const {
    return own_->memoryBytes() + rows_.memoryBytes();
}

// --- caret and selection --------------------------------------------------

qint64 ResultsView::caretPosition() const {
    return std::min(anchor_, caret_);
}

void ResultsView::setCaretPosition(qint64 position) {
    select(position, position);
}

// Clamps both ends to the text. Unlike moveCaret() it does not scroll, so the caret may end up out
// of sight.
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

// Moves the caret and scrolls to it; keepAnchor extends the selection instead of dropping it.
// Callers may pass a position one step outside the text, as a step left from the very start does:
// -1 becomes 0.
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
    // A very narrow window would leave a zero or negative width; the height of a row is the least
    // that text is wrapped to.
    return std::max(rowH_, viewport()->width() - 2 * kMargin);
}

int ResultsView::rowHeight() const {
    return rowH_;
}

int ResultsView::fullRows() const {
    // Rows that fit whole: 100 pixels with rows of 18 give 5, without the sixth that is cut. At
    // least 1, so that pages and scroll limits never work with none.
    return std::max(1, viewport()->height() / rowH_);
}

// Empties the whole cache once either bound is passed. This must not happen inside layout(): a
// caller may still hold a pointer from an earlier call, which would then dangle.
void ResultsView::trimLayouts() const {
    if (layouts_.size() > kMaxLayouts || layoutChars_ > kMaxLayoutChars) {
        layouts_.clear();
        layoutChars_ = 0;
    }
}

// Returns the cached layout of a piece, or makes it. The pointer is good until the cache is
// emptied; adding other layouts does not move it, since the cache holds each by its own pointer.
// Unwrapped, making one also tells rows_ the real width.
QTextLayout* ResultsView::layout(qint64 index, int piece) const {
    if (auto it = layouts_.find(LayoutKey{index, piece}); it != layouts_.end()) {
        return it->second.get();
    }
    const bool isLong = index < lineCount() && rows_.isLong(index);
    QString text;
    if (!isLong) {
        text = line(index);
    } else {
        const qint64 from = byteFrom(index) + rows_.pieceByte(index, piece);
        text = decode(model_->data() + from,
                      byteFrom(index) + rows_.pieceByte(index, piece + 1) - from);
    }
    // A line separator would break the row; the reading rule has ended the line already.
    text.replace(QChar::LineSeparator, QLatin1Char(' '))
        .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    // The replacements are one character for one, so columns in the layout still agree with those
    // of rows_.
    layoutChars_ += text.size();
    auto made = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    // A word wider than the view is broken anywhere, since no sideways scroll could reach the rest
    // of it.
    option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    made->setTextOption(option);
    // Keeps the shaped text after endLayout(), so that repaints and cursor lookups do not shape it
    // again.
    made->setCacheEnabled(true);
    const int width = wrapWidth();
    // Kept for resizeEvent(), which compares it with the new width.
    layoutWidth_ = width;
    made->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine tl = made->createLine();
        if (!tl.isValid()) {
            break;
        }
        tl.setLineWidth(width);
        // Rows stand at multiples of rowH_ even when a substitute font is taller, so that y and
        // row numbers convert by plain arithmetic.
        tl.setPosition(QPointF(0, row * rowH_));
    }
    made->endLayout();
    // A real width goes to rows_ here; until then the place of what follows in a long line rests
    // on an estimate. Wrapped rows need no widths, as nothing scrolls sideways.
    if (!wrap_ && made->lineCount() > 0) {
        const qreal natural = made->lineAt(0).naturalTextWidth();
        if (isLong) {
            rows_.measure(index, piece, natural);
        } else {
            rows_.measureLine(natural);
        }
    }
    // Taken before the move into the cache, which leaves made empty.
    QTextLayout* result = made.get();
    layouts_.emplace(LayoutKey{index, piece}, std::move(made));
    return result;
}

QTextLayout* ResultsView::segLayout(qint64 seg) const {
    const auto [line, piece] = lineOfSeg(seg);
    return layout(line, piece);
}

// Unwrapped, this is 1 with no layout at all. Wrapped, the count comes from the layout, so asking
// about text that is not cached costs a layout.
int ResultsView::rowsOf(qint64 seg) const {
    return wrap_ ? std::max(1, segLayout(seg)->lineCount()) : 1;
}

// --- unwrapped pieces -----------------------------------------------------

qreal ResultsView::xOf(qint64 line, qint64 column) const {
    const int piece = pieceAt(line, column);
    const QTextLine tl = layout(line, piece)->lineAt(0);
    // If the piece starts at column 4096, column 5000 is cursor 904 of its layout, drawn from the
    // piece's own x.
    return rows_.pieceX(line, piece) +
           tl.cursorToX(static_cast<int>(column - pieceStart(line, piece)));
}

// The reverse of xOf(): x is measured from the start of the text, with the margin taken off and
// the scroll added.
qint64 ResultsView::columnAtX(qint64 line, qreal x) const {
    int piece = rows_.pieceAtX(line, x);
    const int count = pieceCount(line);
    // Laying a piece out may show it narrower than estimated: then x is in a
    // later one.
    for (;;) {
        // Called for its effect: measuring this piece may move the start of the next one, which is
        // compared below.
        layout(line, piece);
        if (piece + 1 >= count || x < rows_.pieceX(line, piece + 1)) {
            break;
        }
        ++piece;
    }
    const QTextLine tl = layout(line, piece)->lineAt(0);
    qint64 column = tl.xToCursor(x - rows_.pieceX(line, piece));
    // xToCursor() may round to the end of the piece, which is already the first column of the
    // next. With pieces starting at 0 and 4096 the answer is at most 4095.
    if (piece + 1 < count && column >= pieceStart(line, piece + 1) - pieceStart(line, piece)) {
        column = pieceStart(line, piece + 1) - pieceStart(line, piece) - 1;
    }
    return pieceStart(line, piece) + column;
}

bool ResultsView::onScreen(qint64 line) const {
    return line >= top_.seg && line <= top_.seg + fullRows();
}

// Replaces estimated widths by real ones for the pieces on screen before they are painted. A
// corrected width moves all that follows on its line, so the scroll value is moved along by the
// same amount, which may bring further unmeasured pieces into view and need another round.
void ResultsView::layOutVisiblePieces() {
    if (wrap_ || !rows_.hasLongLines()) {
        return;
    }
    const qint64 last = std::min<qint64>(shownLines() - 1, top_.seg + fullRows());
    const std::vector<std::int64_t> lines = rows_.longLinesIn(top_.seg, last);
    if (lines.empty()) {
        return;
    }
    // The text at the left edge stays in place on the caret's line, or else
    // on the first long line on screen.
    qint64 anchor = lines.front();
    const qint64 caretLine = lineOf(caret_);
    if (caretLine >= top_.seg && caretLine <= last && rows_.isLong(caretLine)) {
        anchor = caretLine;
    }
    QScrollBar* h = horizontalScrollBar();
    // A few rounds at most: each lays out pieces that were estimated.
    for (int round = 0; round < 8; ++round) {
        // In text coordinates: at scroll 0 the left edge of the view is at -4, the margin before
        // the text.
        const double left = h->value() - kMargin;
        const double right = left + viewport()->width();
        double shift = 0;
        for (const qint64 line : lines) {
            const int count = pieceCount(line);
            for (int k = rows_.pieceAtX(line, left); k < count && rows_.pieceX(line, k) < right;
                 ++k) {
                if (rows_.measured(line, k)) {
                    continue;
                }
                // Start and guess are read before layout(), which records the real width in their
                // place.
                const double start = rows_.pieceX(line, k);
                const double guess = rows_.estimate(line, k);
                const QTextLayout* l = layout(line, k);
                if (line == anchor && start < left) {
                    // A piece guessed at 3000 pixels that measures 3200 pushes the text after it
                    // 200 to the right, so the scroll value has to grow by 200. Pieces starting
                    // inside the view do not move its left edge.
                    shift += l->lineAt(0).naturalTextWidth() - guess;
                }
            }
        }
        const int step = static_cast<int>(std::lround(shift));
        if (step == 0) {
            break;
        }
        // The range comes first: a value past the old maximum would be cut by the scroll bar.
        updateScrollBars();
        h->setValue(h->value() + step);
    }
}

// --- rows -----------------------------------------------------------------

ResultsView::Row ResultsView::advance(Row r, qint64 rows) const {
    // moveVertically() takes an unchanged row as the sign that the text ends there.
    return rows_.advance(r, rows, rowsOf_);
}

// The row that shows a position; unwrapped it is found without any layout. A position at a wrap
// break belongs to the row after the break, which rowEdge in keyPressEvent() has to allow for.
ResultsView::Row ResultsView::rowOf(qint64 position) const {
    const qint64 line = lineOf(position);
    if (!wrap_) {
        return Row{line, 0};
    }
    const qint64 column = position - lineStart(line);
    const int piece = pieceAt(line, column);
    const QTextLine tl =
        layout(line, piece)
            ->lineForTextPosition(static_cast<int>(column - pieceStart(line, piece)));
    return Row{segOf(line, piece), tl.isValid() ? tl.lineNumber() : 0};
}

ResultsView::Row ResultsView::rowAtY(int y) const {
    // Rounds away from zero above the view. With rows of 18, y 35 gives row 1, and y -1 gives -(1
    // + 17) / 18 = -1, the row just above, where plain division would give 0.
    const int rows = y >= 0 ? y / rowH_ : -((-y + rowH_ - 1) / rowH_);
    return advance(top_, rows);
}

qint64 ResultsView::positionOnRow(Row r, qreal x) const {
    const auto [line, piece] = lineOfSeg(r.seg);
    const QTextLine tl = layout(line, piece)->lineAt(r.row);
    qint64 column = tl.xToCursor(x);
    if (piece + 1 < pieceCount(line)) {
        // Not past the piece's end, which is drawn at the start of the next row.
        column = std::min(column, pieceStart(line, piece + 1) - pieceStart(line, piece) - 1);
    }
    return lineStart(line) + pieceStart(line, piece) + column;
}

qint64 ResultsView::positionAt(QPoint point) const {
    const Row r = rowAtY(point.y());
    // Scrolled by 100, a click at 54 lies at 54 - 4 + 100 = 150 in the text.
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    if (!wrap_) {
        return lineStart(r.seg) + columnAtX(r.seg, x);
    }
    return positionOnRow(r, x);
}

// Adds the occurrences within one piece as ranges counted in UTF-16 units from the piece's start,
// as QTextLayout wants them. The highlighter works in bytes, so each range is first cut to the
// piece in bytes and then converted.
void ResultsView::appendHighlights(qint64 line, int piece, const QTextCharFormat& format,
                                   QList<QTextLayout::FormatRange>& ranges) const {
    const char* lineBytes = model_->data() + byteFrom(line);
    const qint64 lineSize = byteTo(line) - byteFrom(line);
    // A piece of a long line is looked at with a margin on each side, so that
    // an occurrence across its edges is marked too.
    const bool isLong = rows_.isLong(line);
    const qint64 pieceFrom = isLong ? rows_.pieceByte(line, piece) : 0;
    const qint64 pieceTo = isLong ? rows_.pieceByte(line, piece + 1) : lineSize;
    const qint64 margin = isLong ? kPieceBytes : 0;
    const qint64 viewFrom = std::max<qint64>(0, pieceFrom - margin);
    const qint64 viewTo = std::min(lineSize, pieceTo + margin);
    const char* view = lineBytes + viewFrom;
    const auto viewSize = static_cast<std::size_t>(viewTo - viewFrom);
    // The last two arguments say whether the bytes begin and end the line, so that a cut made here
    // is not taken for a line's edge.
    for (const auto& [at, length] :
         highlighter_(line, std::string_view(view, viewSize), viewFrom == 0, viewTo == lineSize)) {
        // For a piece of bytes 1000 to 2000 and an occurrence of 20 bytes at 990, a is 1000 and b
        // is 1010. The piece before marks the other ten bytes, so the mark looks whole across the
        // edge.
        const qint64 a = std::max(viewFrom + static_cast<qint64>(at), pieceFrom);
        const qint64 b = std::min(viewFrom + static_cast<qint64>(at + length), pieceTo);
        if (b <= a) {
            continue;
        }
        // Bytes and units differ: an é before the occurrence is two bytes of UTF-8 but one unit.
        const qsizetype chars =
            decodedLength(lineBytes + pieceFrom, static_cast<std::size_t>(a - pieceFrom));
        const qsizetype n = decodedLength(lineBytes + a, static_cast<std::size_t>(b - a));
        ranges.append({static_cast<int>(chars), static_cast<int>(n), format});
    }
}

void ResultsView::setHighlighter(Highlighter highlighter) {
    highlighter_ = std::move(highlighter);
    // Highlights are found anew at each paint and are not part of the cached layouts, so a repaint
    // is enough.
    viewport()->update();
}

qint64 ResultsView::lineAtPoint(QPoint point) const {
    const Row r = rowAtY(point.y());
    return wrap_ ? lineOfSeg(r.seg).first : r.seg;
}

qint64 ResultsView::caretLine() const {
    return lineOf(caret_);
}

// Without margin and scroll, the same measure that columnAtX() and positionOnRow() take, so that
// goalX_ can be passed to them as it is.
qreal ResultsView::caretX() const {
    const qint64 line = lineOf(caret_);
    const qint64 column = caret_ - lineStart(line);
    if (!wrap_) {
        return xOf(line, column);
    }
    const Row r = rowOf(caret_);
    const int piece = lineOfSeg(r.seg).second;
    return layout(line, piece)
        ->lineAt(r.row)
        .cursorToX(static_cast<int>(column - pieceStart(line, piece)));
}

QRect ResultsView::cursorRect(qint64 position) const {
    position = std::clamp<qint64>(position, 0, textLength());
    const Row r = rowOf(position);
    const qint64 line = lineOf(position);
    const qint64 column = position - lineStart(line);
    qreal x = 0;
    if (!wrap_) {
        x = xOf(line, column);
    } else {
        const int piece = lineOfSeg(r.seg).second;
        x = layout(line, piece)
                ->lineAt(r.row)
                .cursorToX(static_cast<int>(column - pieceStart(line, piece)));
    }
    // top_ is the row drawn at y 0, so the rows from it to this one give the height.
    const qint64 y = rowsBetween(top_, r) * rowH_;
    return QRect(static_cast<int>(x) + kMargin - horizontalScrollBar()->value(),
                 static_cast<int>(y), 1, rowH_);
}

qint64 ResultsView::rowsBetween(Row a, Row b) const {
    return rows_.rowsBetween(a, b, rowsOf_);
}

// For a new font or wrap mode, when no layout, width or row count holds any longer. Lines, caret
// and selection stay. rows_ gets the new character width before updateScrollBars() asks it for
// widths.
void ResultsView::relayout() {
    layouts_.clear();
    layoutChars_ = 0;
    rangeWidest_ = 0;
    measuredLongest_ = -1;
    rows_.setCharWidth(charWidth_);
    rows_.forgetWidths();
    goalX_ = -1;  // the rows are new
    updateScrollBars();
    viewport()->update();
}

void ResultsView::setWordWrap(bool on) {
    if (on == wrap_) {
        return;
    }
    // The top line stays on top; its rows are new.
    const qint64 topLine = this->topLine();
    wrap_ = on;
    rows_.setWrap(on);
    // Segments are numbered by the mode that rows_ is in, so the line is read before setWrap() and
    // its segment after.
    top_ = Row{segOf(topLine, 0), 0};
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

qint64 ResultsView::topLine() const {
    return lineOfSeg(top_.seg).first;
}

void ResultsView::updateScrollBars() {
    const int rows = fullRows();
    maxTop_ = rows_.lastTop(rows, rowsOf_);
    // With fewer lines or a taller view, the old top may lie past the furthest one allowed.
    if (RowGeometry::before(maxTop_, top_)) {
        top_ = maxTop_;
    }
    QScrollBar* v = verticalScrollBar();
    // Keeps scrollContentsBy() from answering these calls: it would set top_ to the first row of
    // the bar's segment and lose the row within a wrapped one, which the bar cannot express.
    syncing_ = true;
    v->setRange(0, static_cast<int>(maxTop_.seg));
    v->setPageStep(rows);
    v->setSingleStep(1);
    v->setValue(static_cast<int>(top_.seg));
    syncing_ = false;

    QScrollBar* h = horizontalScrollBar();
    if (wrap_) {
        h->setRange(0, 0);
    } else {
        // The longest line is laid out once, so that the range rests on its real width even while
        // it is out of sight. A long line is left to be measured piece by piece, since laying out
        // all of it could be slow.
        if (const qint64 longest = rows_.longestLine(); longest != measuredLongest_) {
            if (longest >= 0 && !rows_.isLong(longest)) {
                layout(longest, 0);
            }
            measuredLongest_ = longest;
        }
        // Remembered so that paintEvent() can tell when the range has fallen behind the widths
        // measured since.
        rangeWidest_ = rows_.widest();
        // A scroll bar counts in int.
        const double content =
            std::min(std::ceil(rangeWidest_) + 2 * kMargin + 1, static_cast<double>(INT_MAX / 2));
        h->setRange(0, std::max(0, static_cast<int>(content) - viewport()->width()));
        h->setPageStep(viewport()->width());
        h->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
    }
}

// Scrolling by rows, to a line and to the caret all end here. The row is held between the first
// one and maxTop_, so maxTop_ must be up to date, as updateScrollBars() leaves it.
void ResultsView::setTop(Row top) {
    if (top.seg < 0) {
        top = Row{};
    }
    if (RowGeometry::before(maxTop_, top)) {
        top = maxTop_;
    }
    top_ = top;
    syncing_ = true;
    verticalScrollBar()->setValue(static_cast<int>(top_.seg));
    syncing_ = false;
    viewport()->update();
}

void ResultsView::scrollRows(qint64 rows) {
    setTop(advance(top_, rows));
}

// Brings the line to the top without moving the caret. A line near the end stands lower, because
// setTop() stops at maxTop_.
void ResultsView::scrollToLine(qint64 line) {
    setTop(Row{segOf(std::clamp<qint64>(line, 0, shownLines() - 1), 0), 0});
}

// Called when a scroll bar changes its value. Unless syncing_ is set, the bar's segment goes on
// top from its first row. The deltas are not needed, as the whole viewport is painted again.
void ResultsView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    if (!syncing_) {
        top_ = Row{verticalScrollBar()->value(), 0};
    }
    viewport()->update();
}

void ResultsView::ensureCaretVisible() {
    const Row r = rowOf(caret_);
    if (RowGeometry::before(r, top_)) {
        setTop(r);
    } else {
        const Row bottom = advance(top_, fullRows() - 1);
        if (RowGeometry::before(bottom, r)) {
            // Puts the caret on the last full row: with 20 full rows, the top is 19 rows above it.
            setTop(advance(r, -(fullRows() - 1)));
        }
    }
    if (!wrap_) {
        QScrollBar* h = horizontalScrollBar();
        const int x = static_cast<int>(caretX());
        const int visible = viewport()->width() - 2 * kMargin;
        if (x < h->value()) {
            // The caret lands a quarter of the width inside the edge, so that the next few steps
            // the same way need no scroll.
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
    // Must come before any layout pointer is taken, as it may empty the cache.
    trimLayouts();
    // May change the scroll value, so it runs before that value is read below.
    layOutVisiblePieces();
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
    const int scrolled = horizontalScrollBar()->value();
    const qreal x = kMargin - scrolled;
    const qint64 from = std::min(anchor_, caret_);
    const qint64 to = std::max(anchor_, caret_);
    const int width = viewport()->width();
    const int height = viewport()->height();
    const qreal newlineWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));

    // One piece (or a whole line) at (left, y); whether it is a line's last.
    auto draw = [&](qint64 line, int piece, qreal left, int y) {
        QTextLayout* l = layout(line, piece);
        const qint64 lineFrom = lineStart(line);
        const qint64 start = lineFrom + pieceStart(line, piece);
        const bool last = piece + 1 >= pieceCount(line);
        const qint64 end =
            last ? lineFrom + lineLength(line) : lineFrom + pieceStart(line, piece + 1);
        QList<QTextLayout::FormatRange> ranges;
        if (highlighter_ && line < lineCount()) {
            appendHighlights(line, piece, highlight, ranges);
        }
        if (from < to && from <= end && to > start) {
            // Both ends count from the piece's start. For a selection from 100 to 300 and a piece
            // from 200 to 500, a is 0 and b is 100.
            const qint64 a = std::max(from, start) - start;
            const qint64 b = std::min(to, end) - start;
            if (b > a) {
                // Added after the highlights, so that the selection is drawn over them where both
                // apply.
                ranges.append({static_cast<int>(a), static_cast<int>(b - a), selected});
            }
        }
        const QPointF origin(left, y);
        l->draw(&p, origin, ranges);
        // A line end is one position, selected when the selection starts at or before it and goes
        // beyond it. The last line has none to mark.
        if (last && line + 1 < lineCount() && from <= end && to > end) {
            // The selected line end, as a space's width of highlight.
            const QTextLine tl = l->lineAt(l->lineCount() - 1);
            p.fillRect(QRectF(left + tl.naturalTextWidth(), y + tl.y(), newlineWidth, rowH_),
                       selected.background());
        }
        // The caret between two pieces lies at the edge of both; pieceAt() picks one, so it is
        // drawn once.
        if (hasFocus() && caret_ >= lineFrom && caret_ <= lineFrom + lineLength(line) &&
            pieceAt(line, caret_ - lineFrom) == piece) {
            l->drawCursor(&p, origin, static_cast<int>(caret_ - start), 1);
        }
        return l;
    };

    if (wrap_) {
        // Rows of the first segment above the top one get a negative y: at row 3 with 18 pixels a
        // row, drawing starts at -54.
        int y = -top_.row * rowH_;
        for (qint64 seg = top_.seg; seg < segCount() && y < height; ++seg) {
            const auto [line, piece] = lineOfSeg(seg);
            const QTextLayout* l = draw(line, piece, x, y);
            y += std::max(1, l->lineCount()) * rowH_;
        }
    } else {
        int y = 0;
        for (qint64 line = top_.seg; line < shownLines() && y < height; ++line, y += rowH_) {
            if (!rows_.isLong(line)) {
                draw(line, 0, x, y);
                continue;
            }
            const double left = scrolled - kMargin;
            const int count = pieceCount(line);
            // Starts at the piece under the left edge and stops at the right one, so a line of
            // many pieces costs no more than what is seen of it.
            for (int k = rows_.pieceAtX(line, left);
                 k < count && rows_.pieceX(line, k) < left + width; ++k) {
                draw(line, k, x + rows_.pieceX(line, k), y);
            }
        }
    }
    // rangeQueued_ holds this to one waiting update, however many paints come before it runs. The
    // timer is bound to the view and dies with it.
    if (!wrap_ && rows_.widest() != rangeWidest_ && !rangeQueued_) {
        // A wider or narrower line came into view: the scroll bar learns of it
        // after this paint.
        rangeQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rangeQueued_ = false;
            updateScrollBars();
        });
    }
}

void ResultsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Row breaks depend on the width only when wrapped, and a change of height alone keeps them as
    // well.
    if (wrap_ && wrapWidth() != layoutWidth_) {
        layouts_.clear();
        layoutChars_ = 0;
    }
    updateScrollBars();
}

void ResultsView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Both measures are renewed before relayout(), which passes charWidth_ to rows_ and leads
        // to new layouts spaced by rowH_.
        rowH_ = std::max(1, QFontMetrics(font()).lineSpacing());
        charWidth_ = std::max<qreal>(1, QFontMetricsF(font()).averageCharWidth());
        relayout();
    } else if (event->type() == QEvent::PaletteChange) {
        // Colours are read from the palette at each paint, so the layouts can stay.
        viewport()->update();
    }
}

void ResultsView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only with the focus, and the selection's colours follow it too.
    viewport()->update();
}

void ResultsView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// --- keyboard -------------------------------------------------------------

void ResultsView::moveVertically(qint64 rows, bool keepAnchor) {
    // Kept over a run of vertical moves, so that the caret finds its x again after a short line:
    // from x 200 over an empty line and back to x 200.
    if (goalX_ < 0) {
        goalX_ = caretX();
    }
    const qreal goal = goalX_;
    const Row here = rowOf(caret_);
    const Row there = advance(here, rows);
    qint64 position;
    if (there.seg == here.seg && there.row == here.row) {
        // Nothing further that way: to the start or the end of the text.
        position = rows < 0 ? 0 : textLength();
    } else if (!wrap_) {
        position = lineStart(there.seg) + columnAtX(there.seg, goal);
    } else {
        position = positionOnRow(there, goal);
    }
    moveCaret(position, keepAnchor);
    goalX_ = goal;
}

// Moves by line and page return early, which keeps goalX_ for the next one; the other keys handled
// here fall through to the end and drop it. A key not handled is ignored, so that the parent can
// have it.
void ResultsView::keyPressEvent(QKeyEvent* event) {
    using K = QKeySequence;
    const qint64 line = lineOf(caret_);
    const qint64 col = caret_ - lineStart(line);
    // The layout steps over a whole character, such as a surrogate pair of two units, and answers
    // from its piece's start. At the ends of the text the result may be -1 or one past the end,
    // which moveCaret() clamps.
    auto step = [&](bool forward, QTextLayout::CursorMode mode) -> qint64 {
        if (forward) {
            if (col >= lineLength(line)) {
                return caret_ + 1;  // over the line end
            }
            const int piece = pieceAt(line, col);
            const qint64 start = pieceStart(line, piece);
            return lineStart(line) + start +
                   layout(line, piece)->nextCursorPosition(static_cast<int>(col - start), mode);
        }
        if (col == 0) {
            return caret_ - 1;
        }
        // The piece that holds the character before the caret.
        const int piece = pieceAt(line, col - 1);
        const qint64 start = pieceStart(line, piece);
        return lineStart(line) + start +
               layout(line, piece)->previousCursorPosition(static_cast<int>(col - start), mode);
    };
    // Start or end of the caret's row; unwrapped, that is the start or end of its line.
    auto rowEdge = [&](bool end) -> qint64 {
        if (!wrap_) {
            return lineStart(line) + (end ? lineLength(line) : 0);
        }
        const Row r = rowOf(caret_);
        const auto [rowLine, piece] = lineOfSeg(r.seg);
        const QTextLine tl = layout(rowLine, piece)->lineAt(r.row);
        qint64 c = end ? tl.textStart() + tl.textLength() : tl.textStart();
        // On other rows the end is also the start of the next row, and rowOf() would put the caret
        // there. For a row of columns 0 to 79 the caret therefore goes to 79.
        const bool lastRow = piece + 1 >= pieceCount(rowLine) && r.row + 1 >= rowsOf(r.seg);
        if (end && !lastRow && c > tl.textStart()) {
            --c;  // before the break, so the caret stays on this row
        }
        return lineStart(rowLine) + pieceStart(rowLine, piece) + c;
    };
    const int page = std::max(1, fullRows() - 1);
    const bool extend = event->modifiers() & Qt::ShiftModifier;

    if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::MoveToPreviousChar) || event->matches(K::SelectPreviousChar)) {
        // With a selection and no Shift, the key only drops the selection, leaving the caret at
        // its left end; the branch for the other direction uses the right end.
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
        // The view moves by the same number of rows before the caret does, so the caret keeps its
        // height on screen except near the ends.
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
        // An empty view shows an empty line that is none of its lines, so it activates nothing.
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
    // With Shift the anchor stays, and the click extends the selection to the point.
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = position;
    }
    goalX_ = -1;
    // Until the button is released, mouseMoveEvent() and timerEvent() act only while this is set.
    dragging_ = true;
    dragPoint_ = event->position().toPoint();
    viewport()->update();
    emit selectionChanged();
}

// Only y is held inside the view. x stays as it is, so that a pointer past the right edge reaches
// text not yet scrolled to. Nothing is signalled while the position is the same.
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
    // A pointer resting outside sends no more move events, so the timer goes on scrolling until it
    // comes back or the button is released.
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
        // With rows of 18 and the pointer 40 pixels above, each tick scrolls 1 + 40 / 18 = 3 rows.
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
    // After the scroll the same point lies over other text, so the selection is extended to it
    // again.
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
    // A separate selection clipboard, pasted with the middle button, exists only on some
    // platforms, such as X11.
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
    const qint64 column = position - lineStart(index);
    // The text around the click; a longer word is cut at the reach.
    const qint64 from = std::max<qint64>(0, column - kWordReach);
    const QString text = lineText(index, from, std::min(lineLength(index), column + kWordReach));
    // Index 0 of the text is column `from`, which is added back below. For a click at column 5000,
    // from is 3976 and a starts at 1024.
    qint64 a = column - from;
    qint64 b = a;
    // After the line's last character b equals the size; then neither branch runs and the
    // selection stays empty.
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
    // The button is still down after the second press; a small move would otherwise drag the
    // selection away from the word.
    dragging_ = false;
    anchor_ = lineStart(index) + from + a;
    caret_ = lineStart(index) + from + b;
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
    // A notch is 120 units, and fine wheels send less at a time. Three events of 50 add up to 150:
    // one notch is scrolled and 30 stay for the next event.
    wheelAccum_ += delta.y();
    const int notches = wheelAccum_ / 120;
    wheelAccum_ -= notches * 120;
    if (notches != 0) {
        // Turning the wheel away from the user gives a positive delta and moves towards the start,
        // hence the minus.
        scrollRows(-static_cast<qint64>(notches) * QApplication::wheelScrollLines());
    }
    event->accept();
}

}  // namespace kv::qt
