#include "SaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"

namespace kv {

namespace {

constexpr std::size_t kBuffer = 64 * 1024;

// The file a symbolic link points at is the one replaced, not the link.
std::string resolvedTarget(const std::string& target) {
    char real[PATH_MAX];
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(target.c_str(), real) != nullptr) {
        return real;
    }
    return target;
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

SaveFile::SaveFile(const std::string& target) : target_(resolvedTarget(target)) {}

SaveFile::~SaveFile() {
    discard();
}

void SaveFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool SaveFile::open() {
    discard();
    if (target_.empty()) {
        return false;
    }
    mode_t mode = 0666 & ~currentUmask();
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        // Keep what a plain overwrite would refuse refused.
        if (!S_ISREG(st.st_mode) || ::access(target_.c_str(), W_OK) != 0) {
            return false;
        }
        mode = st.st_mode & 07777;
    }
    std::string dir = ".";
    std::string base = target_;
    if (auto slash = target_.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : target_.substr(0, slash);
        base = target_.substr(slash + 1);
    }
    if (base.empty()) {
        return false;
    }
    std::string pattern = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, mode);
    fd_ = fd;
    temp_ = name.data();
    buf_.clear();
    return true;
}

void SaveFile::writeOut() {
    const char* p = buf_.data();
    std::size_t left = buf_.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            buf_.clear();
            throw Failure("Stream write error");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    buf_.clear();
}

void SaveFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw Failure("Stream write error");
    }
    buf_.append(bytes);
    if (buf_.size() >= kBuffer) {
        writeOut();
    }
}

void SaveFile::commit() {
    if (fd_ < 0) {
        throw Failure("Stream write error");
    }
    writeOut();
    int synced = ::fsync(fd_);
    int closed = ::close(fd_);
    fd_ = -1;
    if (synced != 0 || closed != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw Failure("Stream write error");
    }
    temp_.clear();
}

}  // namespace kv
