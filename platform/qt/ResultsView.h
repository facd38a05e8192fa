#pragma once
// A read-only view of many lines. The lines live in one UTF-8 buffer with an
// offset per line; only the lines on screen are laid out, so a million lines
// cost their bytes and a few words each, and appending is a copy.
//
// A very long line is cut into pieces of a few thousand characters, each laid
// out on its own when it comes into view: a line of a hundred megabytes costs
// its bytes and a few per piece. Unwrapped, the pieces sit side by side; the
// width of a piece not yet laid out is estimated from the font. Wrapped, each
// piece starts a row of its own.
//
// The lines are read from a ResultLines, the view's own or one it shares
// with another view (every second line of it, say).
//
// Positions are character indexes (UTF-16 units, as in QString) into the
// text the lines form when joined by "\n". The vertical scroll bar counts
// lines, or with word wrap segments (a line, or a piece of a long one); the
// top segment may also be scrolled by rows.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ResultLines.h"
#include "platform/RowGeometry.h"

namespace kv::qt {

class ResultsView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ResultsView(QWidget* parent = nullptr);
    ~ResultsView() override;

    // UTF-8 lines, each ended by "\n"; a last line without one is a line too.
    void appendUtf8Lines(std::string_view lines);
    void appendLines(const QStringList& lines);
    void clear();
    // Shows line first, first + stride, ... of lines held elsewhere: those
    // added from now on, and after the lines are cleared (a new generation)
    // all of them. Appending to the view gives it lines of its own again.
    // Clearing the source's lines clears this view at once.
    void shareLines(ResultsView& source, int first, int stride);
    // Takes the lines added to shared lines since the last sync.
    void syncLines();
    const ResultLines& lines() const { return *model_; }

    qint64 lineCount() const { return rows_.lineCount(); }
    // A line's bytes as the results hold them (empty past the end).
    std::string_view lineBytes(qint64 index) const;
    QString line(qint64 index) const;
    // The lines joined by "\n".
    QString text() const;
    qint64 textLength() const;
    bool isReadOnly() const { return true; }

    bool wordWrap() const { return wrap_; }
    void setWordWrap(bool on);
    QColor textColor() const;
    void setTextColor(const QColor& colour);

    // Where the selection starts; setting it leaves an empty selection there.
    qint64 caretPosition() const;
    void setCaretPosition(qint64 position);
    // The end of the selection that moves; the anchor is the other end.
    qint64 cursorPosition() const { return caret_; }
    qint64 anchorPosition() const { return anchor_; }
    void select(qint64 anchor, qint64 caret);
    void selectAll();
    bool hasSelection() const { return anchor_ != caret_; }
    QString selectedText() const;

    // The first line on screen.
    qint64 topLine() const;
    void scrollToLine(qint64 line);
    void ensureCaretVisible();
    // Where the caret at a position is drawn, in viewport coordinates.
    QRect cursorRect(qint64 position) const;
    // Marks parts of the lines laid out on screen: given a line's index and
    // bytes (of a long line a part, and whether it begins and ends the line),
    // the byte ranges (start, length) to draw on the highlight colour.
    using Highlighter = std::function<std::vector<std::pair<std::size_t, std::size_t>>(
        qint64 line, std::string_view bytes, bool lineStart, bool lineEnd)>;
    void setHighlighter(Highlighter highlighter);
    // The line shown at a point of the viewport, and the caret's line.
    qint64 lineAtPoint(QPoint point) const;
    qint64 caretLine() const;
    // Heap bytes held for the lines (buffer and offsets, with spare capacity;
    // shared lines are counted by the view that owns them).
    std::size_t memoryBytes() const;

  public slots:
    // The selected text to the clipboard, as plain text.
    void copy();

  signals:
    void selectionChanged();
    // Enter on a line, or a double-click on it.
    void activated(qint64 line);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    Highlighter highlighter_;
    // The marks of the highlighter on one piece of a line (a whole short line).
    void appendHighlights(qint64 line, int piece, const QTextCharFormat& format,
                          QList<QTextLayout::FormatRange>& ranges) const;

    using Row = RowGeometry::Row;

    struct LayoutKey {
        qint64 line;
        int piece;
        bool operator==(const LayoutKey& o) const { return line == o.line && piece == o.piece; }
    };
    struct LayoutKeyHash {
        std::size_t operator()(const LayoutKey& k) const {
            return std::hash<qint64>()(k.line * 1000003 + k.piece);
        }
    };

    qint64 shownLines() const { return rows_.shownLines(); }
    qint64 lineStart(qint64 line) const { return rows_.lineStart(line); }
    qint64 lineLength(qint64 line) const { return rows_.lineLength(line); }
    qint64 lineOf(qint64 position) const { return rows_.lineOf(position); }
    // Characters [from, to) of a line, decoding only the pieces they are in.
    QString lineText(qint64 line, qint64 from, qint64 to) const;
    int pieceCount(qint64 line) const { return rows_.pieceCount(line); }
    qint64 pieceStart(qint64 line, int piece) const { return rows_.pieceStart(line, piece); }
    int pieceAt(qint64 line, qint64 column) const { return rows_.pieceAt(line, column); }
    qint64 segCount() const { return rows_.segCount(); }
    qint64 segOf(qint64 line, int piece) const { return rows_.segOf(line, piece); }
    std::pair<qint64, int> lineOfSeg(qint64 seg) const { return rows_.lineOfSeg(seg); }

    QTextLayout* layout(qint64 line, int piece) const;
    QTextLayout* segLayout(qint64 seg) const;
    int rowsOf(qint64 seg) const;
    int rowHeight() const;
    int fullRows() const;
    // Rows over the geometry, wrapped segments laid out as needed.
    Row advance(Row from, qint64 rows) const;
    qint64 rowsBetween(Row a, Row b) const;
    Row rowOf(qint64 position) const;
    Row rowAtY(int y) const;
    qint64 positionAt(QPoint point) const;
    // The position on a wrapped row nearest to x.
    qint64 positionOnRow(Row r, qreal x) const;
    qreal caretX() const;

    // Unwrapped: a column's x, the column at an x.
    qreal xOf(qint64 line, qint64 column) const;
    qint64 columnAtX(qint64 line, qreal x) const;
    // Lays out the pieces on screen before a paint, keeping the text at the
    // left edge in place when pieces before it turn out wider or narrower.
    void layOutVisiblePieces();
    bool onScreen(qint64 line) const;

    void setTop(Row top);
    void scrollRows(qint64 rows);
    void relayout();
    void updateScrollBars();
    void moveCaret(qint64 position, bool keepAnchor);
    void moveVertically(qint64 rows, bool keepAnchor);
    void dragTo(QPoint point);
    QString textBetween(qint64 from, qint64 to) const;

    // The lines shown: line i is line base_ + stride_ * i of model_.
    std::shared_ptr<ResultLines> own_ = std::make_shared<ResultLines>();
    std::shared_ptr<const ResultLines> model_ = own_;
    qint64 base_ = 0;
    qint64 first_ = 0;
    qint64 stride_ = 1;
    std::uint64_t generation_ = 0;
    QList<QPointer<ResultsView>> followers_;  // views sharing own_
    qint64 modelLine(qint64 line) const { return base_ + stride_ * line; }
    qint64 byteFrom(qint64 line) const { return model_->start(modelLine(line)); }
    qint64 byteTo(qint64 line) const { return model_->end(modelLine(line)); }
    // Takes model lines from modelLine(lineCount()) on.
    void takeLines();
    // Forgets the lines shown, keeping the scroll bars and the caret sane.
    void resetLines();
    // Where the lines shown go; measured as they are laid out.
    mutable RowGeometry rows_;
    qint64 measuredLongest_ = -1;  // the longest line whose width is known
    RowGeometry::RowsOf rowsOf_;
    qreal charWidth_ = 1;  // the estimate for a character not laid out

    bool wrap_ = false;
    Row top_;
    Row maxTop_;
    qint64 anchor_ = 0;
    qint64 caret_ = 0;
    qreal goalX_ = -1;  // kept over a run of vertical moves
    bool dragging_ = false;
    QPoint dragPoint_;
    QBasicTimer autoScroll_;
    bool syncing_ = false;
    int rowH_ = 1;
    int wheelAccum_ = 0;
    double rangeWidest_ = 0;  // the width the scroll bar knows of
    bool rangeQueued_ = false;

    // Layouts are dropped only between operations, so a pointer taken from
    // layout() stays good until the operation ends.
    void trimLayouts() const;
    int wrapWidth() const;
    mutable int layoutWidth_ = -1;

    mutable std::unordered_map<LayoutKey, std::unique_ptr<QTextLayout>, LayoutKeyHash> layouts_;
    mutable qint64 layoutChars_ = 0;
};

}  // namespace kv::qt
