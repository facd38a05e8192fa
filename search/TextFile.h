#pragma once
// Text files by the reading rule: bytes as they are; a line ends at CR, CR LF
// or a lone LF; a 0x1A byte ends the file; the physical end ends the last line.
// One line is held at a time; a line of any length can also be read in
// pieces.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/FileDescriptor.h"
#include "search/AlignedBuffer.h"
#include "search/DecodedInput.h"
#include "search/Kernel.h"

namespace kv {

class TextReader {
  public:
    explicit TextReader(Kernel kernel, std::size_t bufferSize = 256 * 1024);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // False when the path is missing, refused, or names something other than
    // a regular file. Never blocks (a FIFO with no writer is refused).
    bool open(const std::string& path);
    // Reads one of the program's own result files, the bytes from begin up to
    // end (or its end), through a copy of the descriptor and without moving
    // the descriptor's position; name is for messages. In its own files a
    // 0x1A is an ordinary byte. False when the system refuses.
    bool openStore(int fd, const std::string& name, std::uint64_t begin = 0,
                   std::uint64_t end = UINT64_MAX);
    // Whether a 0x1A ends the file (the rule of data files, the default).
    void setCtrlZEndsFile(bool on) { ctrlZEnds_ = on; }
    void close();
    bool isOpen() const { return fd_.valid(); }
    // The open file's descriptor, or -1.
    int descriptor() const { return fd_.get(); }

    // Throws Failure when reading fails.
    bool atEnd();
    // The next line without its line end; valid until the next call. At the
    // end of the file it is empty.
    std::string_view readLine();
    // The next line a piece at a time, for lines of any length: each call
    // gives the next piece of the line and sets `done` with its last one
    // (which may be empty). Valid until the next call.
    std::string_view readPiece(bool& done);
    // Where the next line starts in the file.
    std::uint64_t lineOffset();

    const std::string& path() const { return path_; }
    std::size_t bufferSize() const { return buf_.size(); }

  private:
    bool ensureData();
    bool fill();

    Kernel kernel_;
    FileDescriptor fd_;
    std::string path_;
    AlignedBuffer buf_;
    std::uint64_t offset_ = 0;  // where buf_[0] lies in the file
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool physicalEnd_ = false;
    bool ctrlZ_ = false;
    bool skipLF_ = false;  // a CR ended the buffer; an LF that follows belongs to it
    bool ctrlZEnds_ = true;
    bool positioned_ = false;           // a store: read with pread up to limit_
    std::uint64_t limit_ = UINT64_MAX;  // where a store's bytes end
    std::string spill_;                 // a line that runs over the buffer's end
};

// The same rule, a buffer of whole lines at a time, for searches that look
// at many lines at once. Every line of a block ends in its complete line end,
// except the last line of the file, which may have none; the 0x1A and what
// follows it are never part of a block. A line longer than the buffer comes
// in open blocks, one piece of it each, with no line end in them; each piece
// starts with the last `keep` bytes of the piece before it (the search
// string's length less one), so that an occurrence across two pieces is
// found. The buffer never grows: memory stays bounded whatever the line.
class LineBlocks {
  public:
    explicit LineBlocks(Kernel kernel, std::size_t bufferSize = 256 * 1024, std::size_t keep = 0);
    ~LineBlocks();
    LineBlocks(const LineBlocks&) = delete;
    LineBlocks& operator=(const LineBlocks&) = delete;

    struct Block {
        std::string_view bytes;    // empty at the end of the file
        std::uint64_t offset = 0;  // where bytes[0] lies in the file
        bool open = false;         // a piece of a line that goes on in the next block
    };

    // As TextReader::open. The file is read up to the size it had when it
    // was opened, so a file that grows while it is read still ends.
    bool open(const std::string& path);
    void close();
    // What the files opened next are decoded from (UTF-16, compressed);
    // none by default: bytes as they are.
    void setDecoding(const DecodeOptions& options) { decoding_ = options; }
    // The open file's decoding, or null when it is read as bytes.
    const DecodedInput* decoded() const { return decoded_.get(); }
    // The next block; valid until the next call. Throws Failure when reading
    // fails.
    Block next();

    // The open file's descriptor, or -1.
    int descriptor() const { return fd_.get(); }
    // What the open file was when it was opened.
    const struct stat& status() const { return status_; }
    const std::string& path() const { return path_; }
    std::size_t bufferSize() const { return bufferSize_; }
    Kernel kernel() const { return kernel_; }

  private:
    bool fill();

    Kernel kernel_;
    FileDescriptor fd_;
    std::string path_;
    std::size_t bufferSize_;
    std::size_t keep_;
    // Where the data lies in mem_: the bytes kept from one block to the next
    // are moved so that the read after them starts on a page.
    AlignedBuffer mem_;
    char* buf_ = nullptr;
    std::size_t cap_ = 0;       // bytes of data buf_ holds at most
    std::uint64_t offset_ = 0;  // where buf_[0] lies in the file
    std::size_t start_ = 0;     // the data not yet handed out starts here
    std::size_t len_ = 0;       // bytes of data in the buffer
    std::size_t scanned_ = 0;   // no line end in [start_, scanned_)
    std::size_t carried_ = 0;   // bytes at the start repeated from an open block
    bool open_ = false;         // the block handed out last was open
    std::uint64_t left_ = 0;    // bytes of the file not yet read
    bool end_ = false;          // the physical end or a 0x1A was reached
    DecodeOptions decoding_ = kBytesOnly;
    std::unique_ptr<DecodedInput> decoded_;
    struct stat status_ {};
};

// Reads a stretch of an open file again, a piece at a time: the text of a
// line too long to hold, copied from where it starts. Should the file have
// changed since, the copy stops early at a CR, an LF, a 0x1A or the file's
// end, so that what it gives is still one line.
class LineCopy {
  public:
    LineCopy(int fd, const std::string& path, std::uint64_t from, std::uint64_t to,
             std::size_t pieceSize, Kernel kernel);
    // A stretch of the file LineBlocks has open, in the bytes it gave: of a
    // decoded file the decoding runs again from its start.
    LineCopy(const LineBlocks& in, std::uint64_t from, std::uint64_t to);
    // Of a decoded file, the text before the stretch is decoded again a
    // piece at a time: true while some is left, so that the caller can yield
    // between pieces (next() decodes what is left at once). False at once
    // for a file read by position. Throws Failure when reading fails.
    bool seek();
    // The next piece; empty when the stretch is done. Throws Failure when
    // reading fails.
    std::string_view next();

  private:
    int fd_;
    const std::string& path_;
    Kernel kernel_;
    std::uint64_t at_;
    std::uint64_t to_;
    AlignedBuffer buf_;
    bool stopped_ = false;
    std::unique_ptr<DecodedInput> decoded_;  // read in order, not by position
    std::uint64_t skip_ = 0;                 // decoded bytes before the stretch
};

// Passes up to `limit` line ends in [begin, end), which starts at the start
// of a line; a CR as the last byte is a complete line end. Returns the
// position after the limit-th line end, or end when there are fewer; sets
// `passed`.
const char* passLineEnds(const char* begin, const char* end, std::uint64_t limit,
                         std::uint64_t& passed, Kernel kernel);

// Where the line holding p starts, not before floor.
const char* lineStartBefore(const char* floor, const char* p, Kernel kernel);

// Past the line end at p (CR, CR LF or LF), not beyond end.
const char* pastLineEnd(const char* p, const char* end);

// Where the next line end (CR, LF) or 0x1A lies in [begin, end); end if none.
const char* findLineEnd(const char* begin, const char* end, Kernel kernel);

}  // namespace kv
