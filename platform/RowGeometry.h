#pragma once
// Where the lines of a results view go, without laying any text out: the
// character index of each line, the pieces a long line is cut into (their
// unwrapped widths once measured, estimated before), the segments the
// vertical scroll bar counts when wrapping, and moving over screen rows. The
// view lays out text and tells this class what it measured; the rows of a
// wrapped segment come from the caller.
//
// Positions are character indexes (UTF-16 units) into the text the lines
// form when joined by "\n". Unwrapped a segment is a line; wrapped it is a
// line, or a piece of a long line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/OffsetList.h"
#include "platform/ResultLines.h"

namespace kv {

class RowGeometry {
  public:
    // Lines longer than this are cut into pieces of about kPieceBytes, ended
    // after a space when there is one near the end (wrapped, a piece's last
    // row then breaks at a word).
    static constexpr std::int64_t kLongBytes = 16 * 1024;
    static constexpr std::int64_t kPieceBytes = 4096;
    static constexpr std::int64_t kSpaceReach = 256;

    // The length in UTF-16 units of some bytes as the view shows them.
    using Utf16Length = std::size_t (*)(const char* data, std::size_t size);
    explicit RowGeometry(Utf16Length length) : length_(length) { charStart_.push_back(0); }

    // A screen row: a segment and a row of it (always 0 unwrapped).
    struct Row {
        std::int64_t seg = 0;
        int row = 0;
    };
    static bool before(Row a, Row b) { return a.seg < b.seg || (a.seg == b.seg && a.row < b.row); }
    // The rows of a wrapped segment, as laid out.
    using RowsOf = std::function<int(std::int64_t seg)>;

    // Takes lines base, base + stride, ... of lines from line base + stride *
    // lineCount() on. Returns false when there were none.
    bool take(const ResultLines& lines, std::int64_t base, std::int64_t stride);
    // Forgets the lines, freeing the memory.
    void reset();

    std::int64_t lineCount() const { return charStart_.size() - 1; }
    // An empty view shows one empty line.
    std::int64_t shownLines() const { return lineCount() > 0 ? lineCount() : 1; }
    std::int64_t textLength() const { return lineCount() == 0 ? 0 : charStart_.back() - 1; }
    std::int64_t lineStart(std::int64_t line) const;
    std::int64_t lineLength(std::int64_t line) const;
    // The line that holds a position (a line's end belongs to it).
    std::int64_t lineOf(std::int64_t position) const;
    // The line with the most characters; -1 with none.
    std::int64_t longestLine() const { return longestLine_; }

    // Pieces of a line: one for a line not cut.
    bool isLong(std::int64_t line) const { return piecesOf(line) != nullptr; }
    int pieceCount(std::int64_t line) const;
    // In characters and in bytes from the line's start; piece == count: the end.
    std::int64_t pieceStart(std::int64_t line, int piece) const;
    std::int64_t pieceByte(std::int64_t line, int piece) const;
    // The piece that holds a column; at a boundary, the piece after it.
    int pieceAt(std::int64_t line, std::int64_t column) const;
    // The long lines in order, for walking those on screen.
    std::vector<std::int64_t> longLinesIn(std::int64_t first, std::int64_t last) const;
    bool hasLongLines() const { return !long_.empty(); }

    // Unwrapped widths. A piece not measured is as wide as its characters at
    // the estimate.
    void setCharWidth(double width);
    // Forgets the widths measured (a new font).
    void forgetWidths();
    bool measured(std::int64_t line, int piece) const;
    double estimate(std::int64_t line, int piece) const;
    // The width a piece was laid out at; the first measure of a piece counts.
    void measure(std::int64_t line, int piece, double width);
    // A short line's width.
    void measureLine(double width) { widestShort_ = std::max(widestShort_, width); }
    // Where a piece starts on its line, and the piece at an x of it.
    double pieceX(std::int64_t line, int piece) const;
    int pieceAtX(std::int64_t line, double x) const;
    // The widest line measured or estimated.
    double widest() const;

    // Segments.
    void setWrap(bool on) { wrap_ = on; }
    bool wrap() const { return wrap_; }
    std::int64_t segCount() const;
    std::int64_t segOf(std::int64_t line, int piece) const;
    std::pair<std::int64_t, int> lineOfSeg(std::int64_t seg) const;

    // Rows: from a row some rows on (or back when negative), kept within the
    // text; how many rows lie from a to b (negative when b is before a).
    Row advance(Row from, std::int64_t rows, const RowsOf& rowsOf) const;
    std::int64_t rowsBetween(Row a, Row b, const RowsOf& rowsOf) const;
    // The top row that shows the last row at the bottom of a screen of rows.
    Row lastTop(int screenRows, const RowsOf& rowsOf) const;

    // Heap bytes held.
    std::size_t memoryBytes() const;

  private:
    // A long line's pieces, by where each starts from the line's start (and
    // the end), in bytes and in characters.
    struct Pieces {
        std::int64_t line = 0;
        std::vector<std::int64_t> byte;
        std::vector<std::int64_t> chr;
        // Unwrapped widths of the pieces laid out; < 0: not yet, estimated.
        std::vector<float> width;
        // Where each piece starts unwrapped (and the end); rebuilt when stale.
        mutable std::vector<double> x;
        mutable bool xStale = true;
        double total = 0;  // the line's width, estimates included
        int count() const { return static_cast<int>(byte.size()) - 1; }
    };
    const Pieces* piecesOf(std::int64_t line) const;
    Pieces* piecesOf(std::int64_t line);
    std::int64_t cut(std::int64_t line, const char* data, std::int64_t size, bool ascii);
    double estimate(const Pieces& p, int piece) const;
    void placePieces(const Pieces& p) const;

    Utf16Length length_;
    OffsetList charStart_;           // character index of line i
    std::int64_t longestLine_ = -1;  // by characters
    std::int64_t longestChars_ = -1;
    double widestShort_ = 0;  // of the lines laid out whole
    // Long lines in order, with the first segment of each when wrapping.
    std::vector<Pieces> long_;
    std::vector<std::int64_t> segStart_;
    std::int64_t extraSegs_ = 0;  // segments beyond one per line
    double charWidth_ = 1;
    bool wrap_ = false;
};

}  // namespace kv
