// Where the lines of a results view go, without a widget: character
// positions, the pieces of long lines, the segments of wrapping and moving
// over rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ResultLines.h"
#include "platform/RowGeometry.h"

namespace {

using kv::RowGeometry;
using Row = RowGeometry::Row;

// UTF-16 units of valid UTF-8, counted from the lead bytes: not the view's
// decoder, so a fault there does not hide here.
std::size_t utf16Units(const char* data, std::size_t size) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80 || (c >= 0xC0 && c < 0xF0)) {
            n += 1;
        } else if (c >= 0xF0) {
            n += 2;
        }
    }
    return n;
}

struct Rig {
    kv::ResultLines lines;
    RowGeometry rows{utf16Units};
    void add(const std::string& text, std::int64_t base = 0, std::int64_t stride = 1) {
        lines.append(text);
        rows.take(lines, base, stride);
    }
};

TEST(RowGeometry, PositionsCountCharactersWithALineEndBetweenLines) {
    Rig rig;
    // "é" is one unit, "😀" two; a line end is one.
    rig.add("ab\n\xC3\xA9x\n\xF0\x9F\x98\x80\n\n");
    const RowGeometry& g = rig.rows;
    ASSERT_EQ(g.lineCount(), 4);
    struct Case {
        std::int64_t line, start, length;
    };
    for (const Case& c : {Case{0, 0, 2}, Case{1, 3, 2}, Case{2, 6, 2}, Case{3, 9, 0}}) {
        EXPECT_EQ(g.lineStart(c.line), c.start) << c.line;
        EXPECT_EQ(g.lineLength(c.line), c.length) << c.line;
    }
    EXPECT_EQ(g.textLength(), 9);
    // A line's end belongs to it; past the text is the last line.
    for (const auto& [position, line] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 0}, {2, 0}, {3, 1}, {5, 1}, {8, 2}, {9, 3}, {100, 3}, {-1, 0}}) {
        EXPECT_EQ(g.lineOf(position), line) << position;
    }
    EXPECT_EQ(g.longestLine(), 0);
}

TEST(RowGeometry, EverySecondLineFromTheSecondAsItArrives) {
    Rig rig;
    rig.add("a\nbb\nc\nddd\n", 1, 2);
    EXPECT_EQ(rig.rows.lineCount(), 2);  // "bb", "ddd"
    EXPECT_EQ(rig.rows.lineLength(1), 3);
    rig.add("e\nffff\n", 1, 2);
    EXPECT_EQ(rig.rows.lineCount(), 3);
    EXPECT_EQ(rig.rows.lineLength(2), 4);
    EXPECT_EQ(rig.rows.longestLine(), 2);
    EXPECT_FALSE(rig.rows.take(rig.lines, 1, 2));  // nothing new
    rig.rows.reset();
    EXPECT_EQ(rig.rows.lineCount(), 0);
    EXPECT_EQ(rig.rows.shownLines(), 1);
    EXPECT_EQ(rig.rows.textLength(), 0);
}

TEST(RowGeometry, ALongLineIsCutAfterASpaceOrBetweenCharacters) {
    // Without spaces, the cut near every piece's end would fall inside a
    // two-byte character: it moves past it.
    std::string spaced;
    while (static_cast<std::int64_t>(spaced.size()) < 3 * RowGeometry::kLongBytes) {
        spaced += "word ";
    }
    std::string accented;
    while (static_cast<std::int64_t>(accented.size()) < 2 * RowGeometry::kLongBytes) {
        accented += "x\xC3\xA9";  // 3 bytes, 2 characters
    }
    for (const std::string& line : {spaced, accented}) {
        Rig rig;
        rig.add("short\n" + line + "\n");
        const RowGeometry& g = rig.rows;
        ASSERT_TRUE(g.isLong(1));
        EXPECT_FALSE(g.isLong(0));
        const int count = g.pieceCount(1);
        ASSERT_GT(count, 1);
        EXPECT_EQ(g.pieceByte(1, count), static_cast<std::int64_t>(line.size()));
        EXPECT_EQ(g.pieceStart(1, count), g.lineLength(1));
        for (int k = 0; k < count; ++k) {
            const std::int64_t from = g.pieceByte(1, k);
            const std::int64_t to = g.pieceByte(1, k + 1);
            EXPECT_LE(to - from, RowGeometry::kPieceBytes + 3);
            // Never a continuation byte first; a space last where there is one.
            EXPECT_NE(static_cast<unsigned char>(line[static_cast<std::size_t>(from)]) & 0xC0,
                      0x80);
            if (line == spaced && k + 1 < count) {
                EXPECT_EQ(line[static_cast<std::size_t>(to - 1)], ' ');
            }
            // The characters of a piece are those of its bytes.
            EXPECT_EQ(g.pieceStart(1, k + 1) - g.pieceStart(1, k),
                      static_cast<std::int64_t>(
                          utf16Units(line.data() + from, static_cast<std::size_t>(to - from))));
            EXPECT_EQ(g.pieceAt(1, g.pieceStart(1, k)), k);  // a boundary: the piece after
        }
        EXPECT_EQ(g.pieceAt(1, g.lineLength(1)), count - 1);
        EXPECT_EQ(g.longLinesIn(0, 1), std::vector<std::int64_t>{1});
        EXPECT_TRUE(g.longLinesIn(2, 5).empty());
    }
}

// Wrapped, each piece of a long line is a segment of its own.
TEST(RowGeometry, SegmentsAndLinesMapBothWaysWhenWrapping) {
    Rig rig;
    const std::string lng(3 * RowGeometry::kLongBytes, 'x');
    rig.add("a\n" + lng + "\nb\n" + lng + "\nc\n");
    RowGeometry& g = rig.rows;
    const int pieces = g.pieceCount(1);
    ASSERT_GT(pieces, 1);
    EXPECT_EQ(g.segCount(), 5);
    EXPECT_EQ(g.segOf(3, 1), 3);  // unwrapped a segment is a line
    g.setWrap(true);
    EXPECT_EQ(g.segCount(), 5 + 2 * (pieces - 1));
    std::int64_t seg = 0;
    for (std::int64_t line = 0; line < 5; ++line) {
        for (int piece = 0; piece < g.pieceCount(line); ++piece, ++seg) {
            EXPECT_EQ(g.segOf(line, piece), seg);
            EXPECT_EQ(g.lineOfSeg(seg), std::make_pair(line, piece)) << seg;
        }
    }
    EXPECT_EQ(seg, g.segCount());
}

TEST(RowGeometry, RowsMoveOverWrappedSegmentsAndStopAtTheEnds) {
    Rig rig;
    rig.add("a\nb\nc\nd\n");
    RowGeometry& g = rig.rows;
    // Unwrapped, a row is a line.
    const RowGeometry::RowsOf none = [](std::int64_t) -> int { throw 0; };
    EXPECT_EQ(g.advance(Row{1, 0}, 2, none).seg, 3);
    EXPECT_EQ(g.advance(Row{1, 0}, 9, none).seg, 3);
    EXPECT_EQ(g.advance(Row{1, 0}, -9, none).seg, 0);
    EXPECT_EQ(g.rowsBetween(Row{3, 0}, Row{1, 0}, none), -2);
    EXPECT_EQ(g.lastTop(3, none).seg, 1);
    EXPECT_EQ(g.lastTop(9, none).seg, 0);

    g.setWrap(true);
    const std::vector<int> counts{3, 1, 2, 4};  // rows of each line as laid out
    const RowGeometry::RowsOf rowsOf = [&](std::int64_t seg) {
        return counts[static_cast<std::size_t>(seg)];
    };
    struct Case {
        Row from;
        std::int64_t rows;
        Row to;
    };
    for (const Case& c :
         {Case{{0, 0}, 2, {0, 2}}, Case{{0, 1}, 2, {1, 0}}, Case{{0, 0}, 6, {3, 0}},
          Case{{0, 0}, 99, {3, 3}}, Case{{3, 1}, -2, {2, 1}}, Case{{2, 0}, -2, {0, 2}},
          Case{{3, 3}, -99, {0, 0}}, Case{{1, 0}, 0, {1, 0}}}) {
        const Row to = g.advance(c.from, c.rows, rowsOf);
        EXPECT_EQ(to.seg, c.to.seg) << c.from.seg << "," << c.from.row << " + " << c.rows;
        EXPECT_EQ(to.row, c.to.row) << c.from.seg << "," << c.from.row << " + " << c.rows;
        if (c.rows > -5 && c.rows < 9) {  // within the text: the way back is as long
            EXPECT_EQ(g.rowsBetween(c.from, to, rowsOf), c.rows);
            EXPECT_EQ(g.rowsBetween(to, c.from, rowsOf), -c.rows);
        }
    }
    // The last of the 10 rows at the bottom of a screen of 5.
    const Row top = g.lastTop(5, rowsOf);
    EXPECT_EQ(top.seg, 2);
    EXPECT_EQ(top.row, 1);
    EXPECT_TRUE(RowGeometry::before(Row{2, 0}, top));
    EXPECT_FALSE(RowGeometry::before(top, top));
}

// Unwrapped, the pieces sit side by side: estimated from the characters
// until laid out, then at the width measured (the first measure counts).
TEST(RowGeometry, PiecesArePlacedByTheirMeasuredOrEstimatedWidths) {
    Rig rig;
    rig.rows.setCharWidth(2);
    rig.add(std::string(3 * RowGeometry::kLongBytes, 'x') + "\nshort\n");
    RowGeometry& g = rig.rows;
    const int count = g.pieceCount(0);
    ASSERT_GE(count, 3);
    const double first = g.estimate(0, 0);
    EXPECT_EQ(first, 2.0 * static_cast<double>(g.pieceStart(0, 1)));
    EXPECT_EQ(g.pieceX(0, 1), first);
    EXPECT_EQ(g.widest(), 2.0 * static_cast<double>(g.lineLength(0)));
    EXPECT_FALSE(g.measured(0, 0));
    EXPECT_TRUE(g.measured(1, 0));

    g.measure(0, 0, 10);
    g.measure(0, 0, 99);  // not again
    EXPECT_TRUE(g.measured(0, 0));
    EXPECT_EQ(g.pieceX(0, 1), 10);
    EXPECT_EQ(g.pieceX(0, 2), 10 + g.estimate(0, 1));
    EXPECT_EQ(g.widest(), 2.0 * static_cast<double>(g.lineLength(0)) - first + 10);
    EXPECT_EQ(g.pieceAtX(0, 9.5), 0);
    EXPECT_EQ(g.pieceAtX(0, 10), 1);
    EXPECT_EQ(g.pieceAtX(0, -5), 0);
    EXPECT_EQ(g.pieceAtX(0, 1e12), count - 1);

    g.measureLine(1e9);  // a short line wider than all
    EXPECT_EQ(g.widest(), 1e9);
    g.setCharWidth(1);
    g.forgetWidths();
    EXPECT_FALSE(g.measured(0, 0));
    EXPECT_EQ(g.pieceX(0, 1), static_cast<double>(g.pieceStart(0, 1)));
    EXPECT_EQ(g.widest(), static_cast<double>(g.lineLength(0)));
}

}  // namespace
