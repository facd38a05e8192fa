/*
 * Turns batches of text lines into running sums, so that lookups by position, piece or segment are
 * binary searches instead of walks over the text. take() appends one character index per line and
 * hands very long lines to cut(), which stores their pieces in long_ and, in step with it, their
 * first segment in segStart_. Both lists stay sorted because lines arrive in ascending order, and
 * the lookups depend on that. Piece widths begin as estimates that measure() replaces. Wrapped row
 * movement asks a callback how many rows a segment has.
 */
#include "RowGeometry.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/Text.h"

namespace kv {

namespace {

// One look at a batch of short lines up to this size.
constexpr std::int64_t kBatchScan = 4 * 1024 * 1024;

// ORs the bytes together and tests the top bits once at the end, since a byte outside ASCII has
// its top bit set. An empty range counts as ASCII.
bool isAscii(const char* data, std::int64_t size) {
    std::int64_t i = 0;
    std::uint64_t bits = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, as data + i need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, data + i, 8);
        bits |= word;
    }
    for (; i < size; ++i) {
        bits |= static_cast<unsigned char>(data[i]);
    }
    return (bits & 0x8080808080808080ULL) == 0;
}

}  // namespace

// Carries on where the last call stopped: with base 1, stride 3 and two lines held, the next line
// read is 1 + 3 * 2 = 7. Base and stride therefore have to stay the same until reset().
bool RowGeometry::take(const ResultLines& lines, std::int64_t base, std::int64_t stride) {
    const std::int64_t oldCount = lineCount();
    if (base + stride * oldCount >= lines.count()) {
        return false;
    }
    const char* data = lines.data();
    const std::int64_t first = lines.start(base + stride * oldCount);
    // The stretch also covers lines the stride skips. A byte outside ASCII in one of them only
    // loses the shortcut: each line is then checked by itself.
    const std::int64_t end = lines.size();
    // A long line is looked at piece by piece as it is cut.
    const bool ascii = end - first <= kBatchScan && isAscii(data + first, end - first);
    std::int64_t chars = charStart_.back();
    for (std::int64_t line = oldCount; base + stride * line < lines.count(); ++line) {
        const std::int64_t model = base + stride * line;
        const std::int64_t p = lines.start(model);
        const std::int64_t bytes = lines.end(model) - p;
        std::int64_t length = 0;
        if (bytes > kLongBytes) {
            length = cut(line, data + p, bytes, ascii);
        } else if (ascii || isAscii(data + p, bytes)) {
            length = bytes;
        } else {
            length = static_cast<std::int64_t>(length_(data + p, static_cast<std::size_t>(bytes)));
        }
        // One more for the "\n" that joins the lines. "ab", "" and "c" give the starts 0, 3, 4 and
        // a closing 6, so the text is 5 long.
        chars += length + 1;
        charStart_.push_back(chars);
        // Among equally long lines the first one stays. Starting from -1 lets even an empty line
        // become the longest.
        if (length > longestChars_) {
            longestChars_ = length;
            longestLine_ = line;
        }
    }
    return true;
}

// Appends to long_ and segStart_ together, so index k means the same line in both, and returns the
// line's characters for take() to add up.
std::int64_t RowGeometry::cut(std::int64_t line, const char* data, std::int64_t size, bool ascii) {
    Pieces pieces;
    pieces.line = line;
    std::int64_t count = 0;
    for (std::int64_t at = 0; at < size;) {
        pieces.byte.push_back(at);
        pieces.chr.push_back(count);
        std::int64_t end = std::min(size, at + kPieceBytes);
        if (end < size) {
            // The reach cannot go back past at, because a piece that gets here has its full 4096
            // bytes. Cutting after the last space in the reach leaves a piece of at least 4096 -
            // 255 = 3841 bytes, so the loop always moves on.
            const std::string_view tail(data + end - kSpaceReach, kSpaceReach);
            if (const std::size_t space = tail.rfind(' '); space != std::string_view::npos) {
                end = end - kSpaceReach + static_cast<std::int64_t>(space) + 1;
            } else {
                // Never inside a character: a character has at most three
                // continuation bytes, so three steps always suffice.
                for (int step = 0; step < 3 && end < size && isUtf8Continuation(data[end]);
                     ++step) {
                    ++end;
                }
            }
        }
        // Measuring piece by piece gives what measuring the line does: each
        // byte of a broken sequence is one replacement character.
        count +=
            (ascii || isAscii(data + at, end - at))
                ? end - at
                : static_cast<std::int64_t>(length_(data + at, static_cast<std::size_t>(end - at)));
        at = end;
    }
    // The closing entry comes before count() is used below, which is the size of byte less one.
    // With it piece k spans entries k to k + 1, the last piece included.
    pieces.byte.push_back(size);
    pieces.chr.push_back(count);
    pieces.width.assign(static_cast<std::size_t>(pieces.count()), -1.0F);
    pieces.total = static_cast<double>(count) * charWidth_;
    segStart_.push_back(line + extraSegs_);
    extraSegs_ += pieces.count() - 1;
    long_.push_back(std::move(pieces));
    return count;
}

void RowGeometry::reset() {
    charStart_.clear();
    // The leading 0 has to be there: lineCount() is the size less one, and take() reads the last
    // entry.
    charStart_.push_back(0);
    longestLine_ = -1;
    longestChars_ = -1;
    widestShort_ = 0;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Pieces>().swap(long_);
    std::vector<std::int64_t>().swap(segStart_);
    extraSegs_ = 0;
}

std::int64_t RowGeometry::lineStart(std::int64_t line) const {
    return lineCount() == 0 ? 0 : charStart_[line];
}

std::int64_t RowGeometry::lineLength(std::int64_t line) const {
    // The entry after the last line makes this work for that line too; the "\n" is not counted.
    return lineCount() == 0 ? 0 : lineStart(line + 1) - lineStart(line) - 1;
}

std::int64_t RowGeometry::lineOf(std::int64_t position) const {
    const std::int64_t line = charStart_.upperBound(position) - 1;
    // A position past the text falls to the last line, and with no lines the result is 0, the
    // empty line shown.
    return std::clamp<std::int64_t>(line, 0, shownLines() - 1);
}

// --- pieces ----------------------------------------------------------------

const RowGeometry::Pieces* RowGeometry::piecesOf(std::int64_t line) const {
    // The pointer returned points into long_, so it holds only until the next take() or reset().
    auto it = std::lower_bound(long_.begin(), long_.end(), line,
                               [](const Pieces& p, std::int64_t l) { return p.line < l; });
    return it != long_.end() && it->line == line ? &*it : nullptr;
}

RowGeometry::Pieces* RowGeometry::piecesOf(std::int64_t line) {
    return const_cast<Pieces*>(static_cast<const RowGeometry*>(this)->piecesOf(line));
}

int RowGeometry::pieceCount(std::int64_t line) const {
    const Pieces* p = piecesOf(line);
    return p == nullptr ? 1 : p->count();
}

std::int64_t RowGeometry::pieceStart(std::int64_t line, int piece) const {
    const Pieces* p = piecesOf(line);
    if (p == nullptr) {
        return piece == 0 ? 0 : lineLength(line);
    }
    return p->chr[static_cast<std::size_t>(piece)];
}

std::int64_t RowGeometry::pieceByte(std::int64_t line, int piece) const {
    const Pieces* p = piecesOf(line);
    return p == nullptr ? 0 : p->byte[static_cast<std::size_t>(piece)];
}

int RowGeometry::pieceAt(std::int64_t line, std::int64_t column) const {
    const Pieces* p = piecesOf(line);
    if (p == nullptr) {
        return 0;
    }
    auto it = std::upper_bound(p->chr.begin(), p->chr.end(), column);
    // chr ends with the line's length, so a column at the very end would give one piece too many;
    // the clamp keeps it in the last piece.
    return std::clamp(static_cast<int>(it - p->chr.begin()) - 1, 0, p->count() - 1);
}

std::vector<std::int64_t> RowGeometry::longLinesIn(std::int64_t first, std::int64_t last) const {
    std::vector<std::int64_t> lines;
    auto it = std::lower_bound(long_.begin(), long_.end(), first,
                               [](const Pieces& p, std::int64_t l) { return p.line < l; });
    for (; it != long_.end() && it->line <= last; ++it) {
        lines.push_back(it->line);
    }
    return lines;
}

// --- widths ------------------------------------------------------------------

void RowGeometry::setCharWidth(double width) {
    // Totals of lines already cut keep the old estimate until forgetWidths(), so set the new width
    // first and call that after it.
    charWidth_ = width;
}

void RowGeometry::forgetWidths() {
    widestShort_ = 0;
    for (Pieces& p : long_) {
        std::fill(p.width.begin(), p.width.end(), -1.0F);
        p.total = static_cast<double>(p.chr.back()) * charWidth_;
        p.xStale = true;
    }
}

bool RowGeometry::measured(std::int64_t line, int piece) const {
    const Pieces* p = piecesOf(line);
    // Short lines have no width of their own stored, only the widest of them, so they never ask to
    // be measured.
    return p == nullptr || p->width[static_cast<std::size_t>(piece)] >= 0;
}

double RowGeometry::estimate(const Pieces& p, int piece) const {
    const auto k = static_cast<std::size_t>(piece);
    return static_cast<double>(p.chr[k + 1] - p.chr[k]) * charWidth_;
}

double RowGeometry::estimate(std::int64_t line, int piece) const {
    const Pieces* p = piecesOf(line);
    return p == nullptr ? static_cast<double>(lineLength(line)) * charWidth_ : estimate(*p, piece);
}

void RowGeometry::measure(std::int64_t line, int piece, double width) {
    Pieces* p = piecesOf(line);
    if (p == nullptr) {
        measureLine(width);
        return;
    }
    if (float& w = p->width[static_cast<std::size_t>(piece)]; w < 0) {
        // Swaps the estimate for the real width in the total: 4096 characters at 8 each count as
        // 32768, and a measured 30000 lowers the total by 2768.
        p->total += width - estimate(*p, piece);
        w = static_cast<float>(width);
        p->xStale = true;
    }
}

// Rebuilds the running x positions only after a width has changed, mixing measured widths with
// estimates. Measuring one piece can thus move all the pieces after it.
void RowGeometry::placePieces(const Pieces& p) const {
    if (!p.xStale) {
        return;
    }
    p.x.resize(p.byte.size());
    double x = 0;
    for (int k = 0; k < p.count(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        p.x[i] = x;
        x += p.width[i] >= 0 ? p.width[i] : estimate(p, k);
    }
    p.x.back() = x;
    p.xStale = false;
}

double RowGeometry::pieceX(std::int64_t line, int piece) const {
    const Pieces* p = piecesOf(line);
    if (p == nullptr) {
        return 0;
    }
    placePieces(*p);
    return p->x[static_cast<std::size_t>(piece)];
}

int RowGeometry::pieceAtX(std::int64_t line, double x) const {
    const Pieces* p = piecesOf(line);
    if (p == nullptr) {
        return 0;
    }
    placePieces(*p);
    auto it = std::upper_bound(p->x.begin(), p->x.end(), x);
    return std::clamp(static_cast<int>(it - p->x.begin()) - 1, 0, p->count() - 1);
}

double RowGeometry::widest() const {
    double w = widestShort_;
    for (const Pieces& p : long_) {
        w = std::max(w, p.total);
    }
    return w;
}

// --- segments ----------------------------------------------------------------

std::int64_t RowGeometry::segCount() const {
    return wrap_ ? shownLines() + extraSegs_ : shownLines();
}

std::int64_t RowGeometry::segOf(std::int64_t line, int piece) const {
    if (!wrap_ || long_.empty()) {
        return line;
    }
    // The long lines before this one add their extra segments.
    auto it = std::lower_bound(long_.begin(), long_.end(), line,
                               [](const Pieces& p, std::int64_t l) { return p.line < l; });
    if (it == long_.begin()) {
        return line + piece;
    }
    const auto k = static_cast<std::size_t>(it - long_.begin()) - 1;
    // segStart_[k] less its line is what the long lines before k added; count() - 1 is what k adds
    // itself.
    const std::int64_t extra = segStart_[k] - long_[k].line + long_[k].count() - 1;
    return line + extra + piece;
}

std::pair<std::int64_t, int> RowGeometry::lineOfSeg(std::int64_t seg) const {
    if (!wrap_ || long_.empty()) {
        return {seg, 0};
    }
    auto it = std::upper_bound(segStart_.begin(), segStart_.end(), seg);
    if (it == segStart_.begin()) {
        return {seg, 0};
    }
    const auto k = static_cast<std::size_t>(it - segStart_.begin()) - 1;
    const Pieces& p = long_[k];
    if (seg < segStart_[k] + p.count()) {
        return {p.line, static_cast<int>(seg - segStart_[k])};
    }
    // Past the last piece of k, so a short line: take off all the extra segments up to and
    // including k's. This undoes segOf().
    return {seg - (segStart_[k] - p.line) - (p.count() - 1), 0};
}

// --- rows --------------------------------------------------------------------

RowGeometry::Row RowGeometry::advance(Row r, std::int64_t rows, const RowsOf& rowsOf) const {
    if (!wrap_) {
        return Row{std::clamp<std::int64_t>(r.seg + rows, 0, shownLines() - 1), 0};
    }
    const std::int64_t segs = segCount();
    while (rows > 0) {
        const int count = rowsOf(r.seg);
        const std::int64_t left = count - 1 - r.row;
        if (rows <= left) {
            r.row += static_cast<int>(rows);
            return r;
        }
        if (r.seg + 1 >= segs) {
            r.row = count - 1;
            return r;
        }
        // Uses up the rest of this segment and the step into the next. From row 1 of a 3-row
        // segment, 5 rows on leaves 5 - 2 = 3 to go from the next one's row 0.
        rows -= left + 1;
        ++r.seg;
        r.row = 0;
    }
    while (rows < 0) {
        if (-rows <= r.row) {
            r.row += static_cast<int>(rows);
            return r;
        }
        if (r.seg == 0) {
            r.row = 0;
            return r;
        }
        // Going back r.row + 1 rows lands on the last row of the segment before, which is why its
        // row count is asked for next.
        rows += r.row + 1;
        --r.seg;
        r.row = rowsOf(r.seg) - 1;
    }
    return r;
}

std::int64_t RowGeometry::rowsBetween(Row a, Row b, const RowsOf& rowsOf) const {
    // Signed; only ever asked about rows near the screen.
    if (!wrap_) {
        return b.seg - a.seg;
    }
    // Counts forwards only and puts the sign back at the end. From row 1 of a 3-row segment, over
    // a 1-row one, to row 0 of the next is 2 + 1 + 0 = 3.
    const bool backwards = before(b, a);
    if (backwards) {
        std::swap(a, b);
    }
    std::int64_t count = 0;
    while (a.seg < b.seg) {
        count += rowsOf(a.seg) - a.row;
        ++a.seg;
        a.row = 0;
    }
    count += b.row - a.row;
    return backwards ? -count : count;
}

RowGeometry::Row RowGeometry::lastTop(int screenRows, const RowsOf& rowsOf) const {
    if (!wrap_) {
        return Row{std::max<std::int64_t>(0, shownLines() - screenRows), 0};
    }
    const std::int64_t last = segCount() - 1;
    // A screen of 10 rows starts 9 above the last row. When the text is shorter, advance() stops
    // at the first row.
    return advance(Row{last, rowsOf(last) - 1}, -(screenRows - 1), rowsOf);
}

std::size_t RowGeometry::memoryBytes() const {
    // Counts capacity, not size, since spare room is held as well.
    std::size_t bytes = charStart_.memoryBytes() + long_.capacity() * sizeof(Pieces) +
                        segStart_.capacity() * sizeof(std::int64_t);
    for (const Pieces& p : long_) {
        bytes += (p.byte.capacity() + p.chr.capacity()) * sizeof(std::int64_t) +
                 p.width.capacity() * sizeof(float) + p.x.capacity() * sizeof(double);
    }
    return bytes;
}

}  // namespace kv
