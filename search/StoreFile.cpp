#include "StoreFile.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

StoreFile::~StoreFile() {
    close();
}

StoreFile::StoreFile(StoreFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      begin_(other.begin_),
      end_(other.end_) {
    other.path_.clear();
}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        owned_ = other.owned_;
        path_ = std::move(other.path_);
        other.path_.clear();
        dev_ = other.dev_;
        ino_ = other.ino_;
        begin_ = other.begin_;
        end_ = other.end_;
    }
    return *this;
}

void StoreFile::close() {
    if (fd_ >= 0 && owned_) {
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
    begin_ = 0;
    end_ = kToEnd;
}

namespace {

// A file without a name: O_TMPFILE, or where the file system lacks it a
// unique name removed the moment it is made.
int unnamedStore(const std::string& dir) {
    // Not inherited by programs started from the window.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string pattern = dir + "KVNXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.data());
    }
    return fd;
}

}  // namespace

bool StoreFile::make(const std::string& dir) {
    close();
    owned_ = true;
    const int fd = unnamedStore(dir);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // The umask is no business of these files: the owner always reads and
    // writes them, nobody else ever.
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = "/proc/self/fd/" + std::to_string(fd);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

StoreFile StoreFile::region(const StoreFile& whole, std::uint64_t begin) {
    StoreFile r;
    r.fd_ = whole.fd_;
    r.owned_ = false;
    r.path_ = whole.path_;
    r.dev_ = whole.dev_;
    r.ino_ = whole.ino_;
    r.begin_ = begin;
    return r;
}

bool StoreFile::holds(const struct stat& st) const {
    return fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

bool StoreFile::truncate() {
    const auto at = static_cast<off_t>(begin_);
    end_ = kToEnd;
    return fd_ >= 0 && ::ftruncate(fd_, at) == 0 && ::lseek(fd_, at, SEEK_SET) == at;
}

void StoreFile::remove() {
    close();
}

}  // namespace kv
