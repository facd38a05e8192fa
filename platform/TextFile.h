#pragma once
// Text files by the reading rule: bytes as they are; a line ends at CR, CR LF
// or a lone LF; a 0x1A byte ends the file; the physical end ends the last line.
// One line is held at a time, however long it is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Buffered writer of CR LF lines. The file is created or truncated.
class TextWriter {
  public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Throws Failure("Stream write error") when the system refuses the write.
    void writeLine(std::string_view line);
    void close();

  private:
    void flush();
    void writeAll(const char* data, std::size_t size);

    int fd_ = -1;
    std::string buf_;
};

// Where the next line end (CR, LF) or 0x1A lies in [begin, end); end if none.
const char* findLineEnd(const char* begin, const char* end);

}  // namespace kv
