#pragma once
// Text files by the reading rule: bytes as they are; a line ends at CR, CR LF
// or a lone LF; a 0x1A byte ends the file; the physical end ends the last line.
// One line is held at a time, however long it is.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/Kernel.h"

namespace kv {

class TextReader {
  public:
    explicit TextReader(std::size_t bufferSize = 256 * 1024);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // False when the path is missing, refused, or names something other than
    // a regular file. Never blocks (a FIFO with no writer is refused).
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Throws Failure when reading fails.
    bool atEnd();
    // The next line without its line end; valid until the next call. At the
    // end of the file it is empty.
    std::string_view readLine();

  private:
    bool ensureData();
    bool fill();

    int fd_ = -1;
    std::string path_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool physicalEnd_ = false;
    bool ctrlZ_ = false;
    bool skipLF_ = false;  // a CR ended the buffer; an LF that follows belongs to it
    std::string spill_;    // a line that runs over the buffer's end
};

// The same rule, a buffer of whole lines at a time, for searches that look
// at many lines at once. Every line of a block ends in its complete line end,
// except the last line of the file, which may have none; the 0x1A and what
// follows it are never part of a block. A line longer than the buffer grows
// it until the line fits; the buffer shrinks back afterwards.
class LineBlocks {
  public:
    explicit LineBlocks(std::size_t bufferSize = 256 * 1024);
    ~LineBlocks();
    LineBlocks(const LineBlocks&) = delete;
    LineBlocks& operator=(const LineBlocks&) = delete;

    // As TextReader::open.
    bool open(const std::string& path);
    void close();
    // The next block; empty at the end of the file. Valid until the next
    // call. Throws Failure when reading fails. While one line runs on past
    // the buffer, keepReading is asked before each further read; when it
    // says no, the line is dropped and the block is empty, as at the end.
    std::string_view next(const std::function<bool()>& keepReading = nullptr);

  private:
    bool fill();

    int fd_ = -1;
    std::string path_;
    std::size_t bufferSize_;
    std::vector<char> buf_;
    std::size_t start_ = 0;    // the data not yet handed out starts here
    std::size_t len_ = 0;      // bytes of data in the buffer
    std::size_t scanned_ = 0;  // no line end in [start_, scanned_)
    bool end_ = false;         // the physical end or a 0x1A was reached
};

// Passes up to `limit` line ends in [begin, end), which starts at the start
// of a line; a CR as the last byte is a complete line end. Returns the
// position after the limit-th line end, or end when there are fewer; sets
// `passed`.
const char* passLineEnds(const char* begin, const char* end, std::uint64_t limit,
                         std::uint64_t& passed, Kernel kernel = bestKernel());

// Where the line holding p starts, not before floor.
const char* lineStartBefore(const char* floor, const char* p, Kernel kernel = bestKernel());

// Past the line end at p (CR, CR LF or LF), not beyond end.
const char* pastLineEnd(const char* p, const char* end);

// Where the next line end (CR, LF) or 0x1A lies in [begin, end); end if none.
const char* findLineEnd(const char* begin, const char* end, Kernel kernel = bestKernel());

}  // namespace kv
