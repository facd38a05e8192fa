#pragma once
// Writing files: a buffered writer of CR LF lines, and a save that never
// destroys the previous file.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/FileDescriptor.h"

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

    FileDescriptor own_;  // fd_ when the writer opened it
    int fd_ = -1;
    std::string buf_;
};

// A save that never destroys the previous file: the bytes go to a new file
// beside the target, which is renamed over it only when the whole write
// succeeded. Without commit() the target is left as it was. The new file has
// no name while it is written (nothing is left behind if the program dies),
// the target's permissions less setuid and setgid, and its owner and group.
//
// Where a replace would change what a plain write allowed, the file is
// written in place instead: a folder the user cannot write to, other hard
// links to the file, an owner or group the user cannot give the new file.
// The bytes then wait in an unnamed file in the temporary folder and are
// copied over the target at commit(). A symbolic link is followed, and a
// dangling one creates its target; the link stays.
// The two calls whose order makes a save durable: the new bytes reach the
// disk before the new name replaces the old file. Tests watch them.
struct SaveCalls {
    std::function<int(int fd)> fsync = ::fsync;
    std::function<int(const char* from, const char* to)> rename = ::rename;
};

class SaveFile {
  public:
    explicit SaveFile(const std::string& target, SaveCalls calls = {});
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
    bool openBeside(unsigned mode, const void* keepOwnerOf);
    bool openInPlace();
    void commitInPlace();

    std::string target_;  // a symbolic link's target
    std::string dir_;
    std::string base_;
    FileDescriptor fd_;
    std::string temp_;        // the new file's name, when it has one
    bool unnamed_ = false;    // fd_ is a file without a name (O_TMPFILE)
    FileDescriptor inPlace_;  // writing in place: the target
    bool staged_ = false;     // in place: fd_ holds the bytes to copy
    bool direct_ = false;     // in place: fd_ is the target itself
    bool device_ = false;     // the target is no regular file (a device such as /dev/null)
    std::string buf_;
    SaveCalls calls_;
};

}  // namespace kv
