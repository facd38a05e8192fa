#pragma once
// A read-only view of many lines. The lines live in one UTF-8 buffer with an
// offset per line; only the lines on screen are laid out, so a million lines
// cost their bytes and a few words each, and appending is a copy.
//
// Positions are character indexes (UTF-16 units, as in QString) into the
// text the lines form when joined by "\n". The vertical scroll bar counts
// lines; with word wrap the top line may also be scrolled by rows.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::qt {

// Bytes that grow at the end by realloc: large blocks are moved by the
// kernel's page tables, not copied (QByteArray copies them, several times
// slower for a million lines).
class GrowingBytes {
  public:
    GrowingBytes() = default;
    GrowingBytes(const GrowingBytes&) = delete;
    GrowingBytes& operator=(const GrowingBytes&) = delete;
    ~GrowingBytes();
    void append(const char* bytes, qint64 count);
    void release();
    const char* data() const { return data_; }
    qint64 size() const { return size_; }
    qint64 capacity() const { return capacity_; }

  private:
    char* data_ = nullptr;
    qint64 size_ = 0;
    qint64 capacity_ = 0;
};

class ResultsView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ResultsView(QWidget* parent = nullptr);
    ~ResultsView() override;

    // UTF-8 lines, each ended by "\n"; a last line without one is a line too.
    void appendUtf8Lines(std::string_view lines);
    void appendLines(const QStringList& lines);
    void clear();

    qint64 lineCount() const { return byteStart_.size() - 1; }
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

    // The first line on screen (the scroll bar's value).
    qint64 topLine() const { return top_.line; }
    void scrollToLine(qint64 line);
    void ensureCaretVisible();
    // Where the caret at a position is drawn, in viewport coordinates.
    QRect cursorRect(qint64 position) const;
    // Marks parts of the lines laid out on screen: given a line's index and
    // bytes, the byte ranges (start, length) to draw on the highlight colour.
    using Highlighter = std::function<std::vector<std::pair<std::size_t, std::size_t>>(
        qint64 line, std::string_view bytes)>;
    void setHighlighter(Highlighter highlighter);
    // The line shown at a point of the viewport, and the caret's line.
    qint64 lineAtPoint(QPoint point) const;
    qint64 caretLine() const;
    // Heap bytes held for the lines (buffer and offsets, with spare capacity).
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

    // A screen row: a line and one of its wrapped rows.
    struct Row {
        qint64 line = 0;
        int row = 0;
    };

    qint64 shownLines() const { return lineCount() > 0 ? lineCount() : 1; }
    qint64 lineStart(qint64 line) const;  // character index
    qint64 lineLength(qint64 line) const;
    qint64 lineOf(qint64 position) const;
    QTextLayout* layout(qint64 line) const;
    int rowsOf(qint64 line) const;
    int rowHeight() const;
    int fullRows() const;
    Row advance(Row from, qint64 rows) const;
    qint64 rowsBetween(Row a, Row b) const;
    Row rowOf(qint64 position) const;
    Row rowAtY(int y) const;
    qint64 positionAt(QPoint point) const;
    qreal caretX() const;

    void setTop(Row top);
    void scrollRows(qint64 rows);
    void relayout();
    void updateScrollBars();
    void moveCaret(qint64 position, bool keepAnchor);
    void moveVertically(qint64 rows, bool keepAnchor);
    void dragTo(QPoint point);
    QString textBetween(qint64 from, qint64 to) const;

    GrowingBytes bytes_;          // every line followed by "\n"
    QList<qint64> byteStart_{0};  // line i is bytes [start i, start i+1 - 1)
    QList<qint64> charStart_{0};  // character index of line i
    qint64 longestLine_ = -1;     // by characters; measured when not wrapping
    qint64 longestChars_ = -1;
    bool longestMeasured_ = false;
    mutable qreal widest_ = 0;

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
    qreal rangeWidest_ = 0;  // the widest line the scroll bar knows of
    bool rangeQueued_ = false;

    // Layouts are dropped only between operations, so a pointer taken from
    // layout() stays good until the operation ends.
    void trimLayouts() const;
    int wrapWidth() const;
    mutable int layoutWidth_ = -1;

    mutable std::unordered_map<qint64, std::unique_ptr<QTextLayout>> layouts_;
};

}  // namespace kv::qt
