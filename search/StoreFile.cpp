#include "StoreFile.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/FileBytes.h"

namespace kv {

StoreFile::~StoreFile() {
    close();
}

StoreFile::StoreFile(StoreFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_) {
    other.path_.clear();
}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

void StoreFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
}

bool StoreFile::make(const std::string& dir) {
    close();
    std::string pattern = dir + "KVNXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Not inherited by programs started from the window.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // mkstemp gives 0600 less the umask; the owner always reads and writes.
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
        ::unlink(name.data());
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = name.data();
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

bool StoreFile::intact() const {
    if (path_.empty()) {
        return true;
    }
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && holds(st);
}

bool StoreFile::holds(const struct stat& st) const {
    return fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

bool StoreFile::truncate() {
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool StoreFile::remake(const std::string& dir) {
    StoreFile fresh;
    if (!fresh.make(dir)) {
        path_.clear();
        return false;
    }
    char buf[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
        if (n == 0) {
            break;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || !writeFully(fresh.fd_, buf, static_cast<std::size_t>(n))) {
            fresh.remove();
            path_.clear();
            return false;
        }
        at += n;
    }
    // The old name is someone else's now: it is left alone.
    *this = std::move(fresh);
    return true;
}

void StoreFile::remove() {
    if (fd_ >= 0 && !path_.empty() && intact()) {
        ::unlink(path_.c_str());
    }
    close();
}

}  // namespace kv
