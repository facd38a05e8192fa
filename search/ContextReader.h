#pragma once
// The lines around a record's line, read again from its file by the reading
// rule, for the preview and for context lines in kvsearch. The file is read
// from its start up to the last line wanted and no further; each line is
// held up to a bound and marked cut beyond it, so memory stays bounded by
// what is shown plus one buffer whatever the file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/DecodedInput.h"
#include "search/Kernel.h"
#include "search/MatchRule.h"

namespace kv {

class LineBlocks;

struct ContextLine {
    std::int64_t number = 0;
    std::string text;  // without its line end, at most the bound's bytes
    bool cut = false;  // the line goes on beyond text
    // Where text starts in the line: a long line is held from near the
    // first match in it when the match lies beyond the bound.
    std::uint64_t from = 0;
    // Where the line's bytes lie in the file, its line end left out: a cut
    // line can be read again whole (LineCopy).
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The lines of a file by the reading rule, forward only: lines before those
// wanted are passed by counting their line ends, each line read is held up
// to maxLineBytes. Records of one file come in the order of their lines, so
// one pass gives the context of all of them.
class ForwardLines {
  public:
    ForwardLines(Kernel kernel, std::size_t maxLineBytes, std::size_t bufferSize = 256 * 1024);
    ~ForwardLines();
    ForwardLines(const ForwardLines&) = delete;
    ForwardLines& operator=(const ForwardLines&) = delete;

    // As LineBlocks::setDecoding: lines and numbers of the decoded text, as
    // the search had them.
    void setDecoding(const DecodeOptions& options);
    // As LineBlocks::open; errno tells why not.
    bool open(const std::string& path);
    int descriptor() const;
    const std::string& path() const;
    // The file as it is read, for reading a cut line again (LineCopy).
    const LineBlocks& blocks() const { return *blocks_; }
    // The number of the line read next.
    std::int64_t next() const { return current_; }
    // Passes the lines before `line`; false when the file ends first, or
    // cancelled says so (asked between blocks). Throws Failure when
    // reading fails.
    bool skipTo(std::int64_t line, const std::function<bool()>& cancelled = {});
    // Reads the next line; false at the end of the file.
    bool read(ContextLine& line);

  private:
    bool load();

    Kernel kernel_;
    std::size_t most_;
    std::unique_ptr<LineBlocks> blocks_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    std::uint64_t offset_ = 0;  // of p_ in the file
    bool blockOpen_ = false;
    bool atEnd_ = false;
    bool midLine_ = false;  // bytes of line current_ were passed or read
    std::int64_t current_ = 1;
};

// Where the search strings first occur in a line or a piece of one: the
// offset and length of the first match in the piece, if any. Called on the
// reader's thread: it must not share state with another.
using FirstMatch = std::function<std::optional<std::pair<std::size_t, std::size_t>>(
    std::string_view piece, LineEdges edges)>;

struct ContextRequest {
    std::string path;
    std::int64_t line = 1;  // the record's line
    int before = 3;
    int after = 3;
    std::size_t maxLineBytes = 4096;
    // What the file was when it was searched, where known: a file of another
    // size, or written after the search began, is reported changed.
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> searchedAtNs;  // since the epoch
    std::size_t bufferSize = 256 * 1024;
    // Decoded as the search decoded it.
    DecodeOptions decoding{};
    // When given and the record's line is cut with no match in what is
    // held, the line is held from just before its first match instead;
    // overlap: the bytes a match can span beyond a piece's end.
    FirstMatch firstMatch;
    std::size_t matchOverlap = 0;
};

struct ContextResult {
    enum class Status {
        Ok,     // lines holds the record's line and those around it
        Short,  // the file has fewer lines than the record's (lines: its last ones)
        Unreadable,
        Cancelled,
    };
    Status status = Status::Unreadable;
    std::vector<ContextLine> lines;
    std::size_t recordIndex = 0;  // of the record's line in lines, when Ok
    bool changed = false;
    std::string message;  // why it is unreadable
};

// cancelled, when given, is asked between blocks: a reader on another thread
// gives up as soon as its answer is no longer wanted.
ContextResult readContext(const ContextRequest& request, Kernel kernel,
                          const std::function<bool()>& cancelled = {});

}  // namespace kv
