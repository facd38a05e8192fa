/*
 * Reads chosen lines of a file in one forward pass and keeps at most a bounded part of each.
 * ForwardLines holds a window, p_ to end_, on the current block; load() brings the next block when
 * the window is used up, skipTo() passes lines by counting line ends, and read() gathers one line
 * across blocks. readContext() opens the file, skips to the first line wanted, reads to the last
 * and finds the record's line among them. If that line is cut, its bytes are read a second time to
 * bring the first match into view.
 */
#include "search/ContextReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Failure.h"
#include "search/TextFile.h"

namespace kv {

namespace {

// Adds what fits and marks the line cut when something is left over: with a bound of 10 and 8
// bytes held, 5 more add 2 and set cut. A line that fills the bound exactly is not cut.
void append(ContextLine& line, const char* p, std::size_t n, std::size_t most) {
    const std::size_t room = most - std::min(most, line.text.size());
    if (n > room) {
        line.cut = true;
    }
    line.text.append(p, std::min(n, room));
}

// A file that cannot be looked up, or a request with neither size nor time, counts as unchanged. A
// write at the very nanosecond the search began does too, as only a later time counts.
bool changedSince(const ContextRequest& request) {
    struct stat st {};
    if (::stat(request.path.c_str(), &st) != 0) {
        return false;
    }
    if (request.size && static_cast<std::uint64_t>(st.st_size) != *request.size) {
        return true;
    }
    if (request.searchedAtNs) {
        const std::int64_t written =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        return written > *request.searchedAtNs;
    }
    return false;
}

// Where the first match lies in the cut line, its bytes read again a piece
// at a time; each piece repeats the last `overlap` bytes of the one before.
std::optional<std::uint64_t> firstMatchIn(const ContextLine& line, const LineBlocks& blocks,
                                          const ContextRequest& request,
                                          const std::function<bool()>& cancelled) {
    const std::uint64_t length = line.end - line.begin;
    LineCopy copy(blocks, line.begin, line.end);
    std::string piece;
    std::uint64_t at = 0;  // of piece in the line
    for (std::string_view more = copy.next(); !more.empty(); more = copy.next()) {
        if (cancelled && cancelled()) {
            return std::nullopt;
        }
        // The kept tail lets a match that spans two pieces be found. With an overlap of 4, a
        // 10-byte piece leaves its last 4 in front of the next and `at` becomes 6, so a match at 2
        // in the joined piece lies at 8 in the line.
        const std::size_t keep = std::min(piece.size(), request.matchOverlap);
        at += piece.size() - keep;
        piece.erase(0, piece.size() - keep);
        piece.append(more);
        // The edges are true only where the piece touches the line's own start or end, so that a
        // piece's border is not taken for the line's.
        const auto found =
            request.firstMatch(piece, {.start = at == 0, .end = at + piece.size() >= length});
        if (found) {
            return at + found->first;
        }
    }
    return std::nullopt;
}

// Holds the record's cut line from a little before its first match, when
// the match lies beyond what is held: the match is then in sight.
void holdAroundMatch(ContextLine& line, const LineBlocks& blocks, const ContextRequest& request,
                     const std::function<bool()>& cancelled) {
    // The line is cut, so the end of what is held is not the line's end.
    if (request.firstMatch(line.text, {.start = true, .end = false})) {
        return;
    }
    const std::optional<std::uint64_t> match = firstMatchIn(line, blocks, request, cancelled);
    if (!match) {
        return;
    }
    const std::size_t most = std::max<std::size_t>(1, request.maxLineBytes);
    // A quarter of the room goes to the text before the match: with 4096 bytes and a match at
    // 10000, the held text starts at 8976. A match within the first quarter gives 0, as the
    // subtraction would wrap below it.
    const std::uint64_t lead = most / 4;
    const std::uint64_t from = *match > lead ? *match - lead : 0;
    // A few bytes more, for the start of a character cut in two.
    constexpr std::size_t kCharTail = 3;
    std::string text;
    LineCopy copy(blocks, line.begin + from,
                  std::min(line.end, line.begin + from + most + kCharTail));
    for (std::string_view piece = copy.next(); !piece.empty(); piece = copy.next()) {
        text.append(piece);
    }
    std::size_t skip = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character that began before the cut. It has at
    // most three of them, and the extra bytes read above make up for those dropped.
    while (skip < kCharTail && skip < text.size() &&
           (static_cast<unsigned char>(text[skip]) & 0xC0U) == 0x80U) {
        ++skip;
    }
    text.erase(0, skip);
    if (text.size() > most) {
        text.resize(most);
    }
    line.from = from + skip;
    // cut now speaks only of the end: it is false when the text reaches the line's end, even if it
    // starts in the middle. The size has to be taken before the text is moved away.
    line.cut = line.begin + line.from + text.size() < line.end;
    line.text = std::move(text);
}

}  // namespace

ForwardLines::ForwardLines(Kernel kernel, std::size_t maxLineBytes, std::size_t bufferSize)
    : kernel_(kernel),
      most_(std::max<std::size_t>(1, maxLineBytes)),
      blocks_(std::make_unique<LineBlocks>(kernel, bufferSize)) {}

// Defined here because the header only declares LineBlocks, and unique_ptr needs the whole type to
// delete it.
ForwardLines::~ForwardLines() = default;

// Resets the whole position, so one object can read file after file; the empty window makes the
// first skipTo() or read() load a block.
bool ForwardLines::open(const std::string& path) {
    p_ = end_ = nullptr;
    offset_ = 0;
    blockOpen_ = atEnd_ = midLine_ = false;
    current_ = 1;
    return blocks_->open(path);
}

void ForwardLines::setDecoding(const DecodeOptions& options) {
    blocks_->setDecoding(options);
}

int ForwardLines::descriptor() const {
    return blocks_->descriptor();
}

const std::string& ForwardLines::path() const {
    return blocks_->path();
}

// Called once the window is used up. The end is remembered in atEnd_, so no further block is asked
// for until open().
bool ForwardLines::load() {
    if (atEnd_) {
        return false;
    }
    const LineBlocks::Block block = blocks_->next();
    if (block.bytes.empty()) {
        atEnd_ = true;
        p_ = end_ = nullptr;
        return false;
    }
    p_ = block.bytes.data();
    end_ = p_ + block.bytes.size();
    offset_ = block.offset;
    blockOpen_ = block.open;
    return true;
}

bool ForwardLines::skipTo(std::int64_t line, const std::function<bool()>& cancelled) {
    while (current_ < line) {
        if (p_ == end_) {
            if ((cancelled && cancelled()) || !load()) {
                if (atEnd_ && midLine_) {
                    ++current_;  // the last line, without a line end
                    midLine_ = false;
                    continue;
                }
                return false;
            }
        }
        // An open block lies wholly within one line that goes on in the next block, so it is
        // passed without a search for line ends.
        if (blockOpen_) {
            offset_ += static_cast<std::uint64_t>(end_ - p_);
            p_ = end_;
            midLine_ = true;
            continue;
        }
        const auto wanted = static_cast<std::uint64_t>(line - current_);
        std::uint64_t passed = 0;
        const char* q = passLineEnds(p_, end_, wanted, passed, kernel_);
        current_ += static_cast<std::int64_t>(passed);
        if (passed > 0) {
            midLine_ = false;
        }
        // This must follow the reset above: bytes behind the last line end passed belong to the
        // line now current.
        if (passed < wanted && end_ > p_ && end_[-1] != '\r' && end_[-1] != '\n') {
            midLine_ = true;
        }
        offset_ += static_cast<std::uint64_t>(q - p_);
        p_ = q;
    }
    return true;
}

bool ForwardLines::read(ContextLine& line) {
    line = {};
    line.number = current_;
    bool begun = false;
    for (;;) {
        if (p_ == end_ && !load()) {
            if (!begun && !midLine_) {
                return false;
            }
            break;
        }
        if (!begun) {
            line.begin = offset_;
            begun = true;
        }
        const char* q = blockOpen_ ? end_ : findLineEnd(p_, end_, kernel_);
        append(line, p_, static_cast<std::size_t>(q - p_), most_);
        // Moves on with each block even when the text is full, so a cut line still has its whole
        // range for a second read.
        line.end = offset_ + static_cast<std::uint64_t>(q - p_);
        const char* past = q < end_ ? pastLineEnd(q, end_) : end_;
        offset_ += static_cast<std::uint64_t>(past - p_);
        p_ = past;
        // In a block that is not open the line is complete here, with a line end or, for a file's
        // last line, without one.
        if (!blockOpen_) {
            break;
        }
        midLine_ = true;
    }
    midLine_ = false;
    ++current_;
    return true;
}

ContextResult readContext(const ContextRequest& request, Kernel kernel,
                          const std::function<bool()>& cancelled) {
    ContextResult result;
    const std::int64_t line = std::max<std::int64_t>(1, request.line);
    const std::int64_t first = std::max<std::int64_t>(1, line - std::max(0, request.before));
    const std::int64_t last = line + std::max(0, request.after);

    if (cancelled && cancelled()) {
        result.status = ContextResult::Status::Cancelled;
        return result;
    }
    ForwardLines lines(kernel, request.maxLineBytes, request.bufferSize);
    lines.setDecoding(request.decoding);
    errno = 0;
    if (!lines.open(request.path)) {
        result.message = errno != 0 ? std::strerror(errno) : "not a regular file";
        return result;
    }
    result.changed = changedSince(request);
    try {
        // A file that ends before the first line wanted leaves the list empty and so comes out as
        // Short below.
        if (lines.skipTo(first, cancelled)) {
            ContextLine l;
            while (lines.next() <= last && !(cancelled && cancelled()) && lines.read(l)) {
                // The moved-from line can be used again because read() resets it first.
                result.lines.push_back(std::move(l));
            }
        } else if (cancelled && cancelled()) {
            result.status = ContextResult::Status::Cancelled;
            return result;
        }
        const auto at = std::find_if(result.lines.begin(), result.lines.end(),
                                     [&](const ContextLine& l) { return l.number == line; });
        if (at == result.lines.end()) {
            result.status = ContextResult::Status::Short;
            return result;
        }
        result.status = ContextResult::Status::Ok;
        result.recordIndex = static_cast<std::size_t>(at - result.lines.begin());
        if (at->cut && request.firstMatch) {
            holdAroundMatch(*at, lines.blocks(), request, cancelled);
        }
    } catch (const Failure& failure) {
        // A failure in the second read of a cut line lands here too, and the lines already
        // gathered are dropped with it.
        result.lines.clear();
        result.status = ContextResult::Status::Unreadable;
        result.message = failure.what();
        return result;
    }
    // Asked again because the search for the match gives up quietly when cancelled, which looks
    // like no match.
    if (cancelled && cancelled()) {
        result.status = ContextResult::Status::Cancelled;
        result.lines.clear();
    }
    return result;
}

}  // namespace kv
