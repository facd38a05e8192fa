/*
 * Reads chosen lines of a file in one forward pass, and answers a request for a record's line with
 * its neighbours. ForwardLines takes blocks from LineBlocks: p_ to end_ is what is left of the
 * current block, offset_ is the file position of p_, and current_ is the number of the line there,
 * so these must move together. skipTo() passes lines without keeping their text, read() keeps one,
 * and both fetch blocks through load(). readContext() opens, skips to the first line wanted, reads
 * up to the last, and turns the outcome into a status.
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

// Keeps what still fits: with most 4096 and 4000 bytes held, 96 of 200 new bytes are kept and the
// line is marked cut. A line of exactly most bytes is not cut.
void append(ContextLine& line, const char* p, std::size_t n, std::size_t most) {
    const std::size_t room = most - std::min(most, line.text.size());
    if (n > room) {
        line.cut = true;
    }
    line.text.append(p, std::min(n, room));
}

// A file that cannot be examined is not reported changed. An equal size proves nothing, so the
// time of the last write is compared as well.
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

}  // namespace

ForwardLines::ForwardLines(Kernel kernel, std::size_t maxLineBytes, std::size_t bufferSize)
    : kernel_(kernel),
      most_(std::max<std::size_t>(1, maxLineBytes)),
      blocks_(std::make_unique<LineBlocks>(kernel, bufferSize)) {}

ForwardLines::~ForwardLines() = default;

bool ForwardLines::open(const std::string& path) {
    p_ = end_ = nullptr;
    offset_ = 0;
    blockOpen_ = atEnd_ = midLine_ = false;
    current_ = 1;
    return blocks_->open(path);
}

int ForwardLines::descriptor() const {
    return blocks_->descriptor();
}

const std::string& ForwardLines::path() const {
    return blocks_->path();
}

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

// True means only that current_ has reached the line, not that it exists: for "a\nb", skipTo(3)
// counts the unended second line and succeeds, and the read() after it returns false. skipTo(4)
// returns false.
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
        // An open block is passed as part of one line: no line end is looked for, and the line
        // stays unfinished until a later block or the end of the file.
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
        // At the end of the file a line already begun still counts, though no line end closes it.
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
        // Moves on even when the text is cut, so begin and end span the whole line. For "abc\n" at
        // offset 100 they are 100 and 103, while offset_ goes on to 104.
        line.end = offset_ + static_cast<std::uint64_t>(q - p_);
        const char* past = q < end_ ? pastLineEnd(q, end_) : end_;
        offset_ += static_cast<std::uint64_t>(past - p_);
        p_ = past;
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
    // Cleared so that a failed open with errno still 0 can be told from a refusal by the system.
    errno = 0;
    if (!lines.open(request.path)) {
        result.message = errno != 0 ? std::strerror(errno) : "not a regular file";
        return result;
    }
    result.changed = changedSince(request);
    try {
        if (lines.skipTo(first, cancelled)) {
            ContextLine l;
            while (lines.next() <= last && lines.read(l)) {
                result.lines.push_back(std::move(l));
            }
        } else if (cancelled && cancelled()) {
            result.status = ContextResult::Status::Cancelled;
            return result;
        }
    } catch (const Failure& failure) {
        // Lines read before the failure are dropped, so an unreadable result never carries part of
        // an answer.
        result.lines.clear();
        result.message = failure.what();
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
    return result;
}

}  // namespace kv
