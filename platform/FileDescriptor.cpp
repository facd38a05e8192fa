/*
 * Move assignment and close() both go through release(), which leaves -1 behind, so one descriptor
 * is not closed by two owners.
 */
#include "FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

FileDescriptor FileDescriptor::duplicate(int fd) {
    return FileDescriptor(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool FileDescriptor::close() {
    // release() runs before ::close, so the number is forgotten even when closing fails; holding
    // nothing counts as success.
    return fd_ < 0 || ::close(release()) == 0;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

FileDescriptor openRegularFile(const std::string& path, struct stat& status) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return fd;
    }
    if (::fstat(fd.get(), &status) != 0) {
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        // fstat succeeded, so errno would otherwise not tell the caller why the file was refused.
        errno = EINVAL;
        return {};
    }
    return fd;
}

}  // namespace kv
