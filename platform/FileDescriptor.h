#pragma once
// An open file descriptor, closed when its owner goes; and the one way the
// program opens a file it only reads.

#include <string>

#include <sys/stat.h>

namespace kv {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // A copy of fd of its own (close-on-exec); not valid when fd is not or
    // the system refuses.
    static FileDescriptor duplicate(int fd);

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes what it holds and holds fd instead.
    void reset(int fd = -1);
    int release();
    // Closes what it holds; false when the system reports a failure (a
    // write that did not reach the file). Holds nothing afterwards either way.
    bool close();

  private:
    int fd_ = -1;
};

// Opens a regular file for reading, close-on-exec, without waiting: a FIFO
// with no writer or a device is refused instead of holding the caller. The
// descriptor is non-blocking (a regular file never blocks anyway); status
// gets what fstat said. Not valid when the file cannot be opened (errno from
// the system) or is not a regular file (errno EINVAL).
FileDescriptor openRegularFile(const std::string& path, struct stat& status);

}  // namespace kv
