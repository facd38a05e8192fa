#pragma once
// Writing files: a buffered writer of CR LF lines, and a save that never
// destroys the previous file.

#include <string>
#include <string_view>

namespace kv {

// Buffered writer of CR LF lines. The file is created or truncated.
class TextWriter {
  public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    bool open(const std::string& path);
    // Writes to a descriptor the caller owns and keeps open (standard output).
    void attach(int fd);
    bool isOpen() const { return fd_ >= 0; }
    // Throws Failure("Stream write error") when the system refuses the write.
    void writeLine(std::string_view line);
    // Bytes of a line written a piece at a time; writeLine("") ends it.
    void write(std::string_view bytes);
    void close();

  private:
    void flush();
    void writeAll(const char* data, std::size_t size);

    int fd_ = -1;
    bool owned_ = true;
    std::string buf_;
};

// A save that never destroys the previous file: the bytes go to a new file
// beside the target, which is renamed over it only when the whole write
// succeeded. Without commit() the target is left as it was.
class SaveFile {
  public:
    explicit SaveFile(const std::string& target);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // False when the file cannot be created (no such folder, no access, the
    // target is a folder or is read-only).
    bool open();
    // Throw Failure("Stream write error") when the system refuses.
    void write(std::string_view bytes);
    void commit();

  private:
    void discard();
    void writeOut();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    std::string buf_;
};

}  // namespace kv
