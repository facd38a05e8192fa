#include "SaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"
#include "FileBytes.h"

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
    const bool written = writeFully(fd_, buf_.data(), buf_.size());
    buf_.clear();
    if (!written) {
        throw Failure("Stream write error");
    }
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

TextWriter::~TextWriter() {
    if (fd_ >= 0 && owned_) {
        ::close(fd_);
    }
}

bool TextWriter::open(const std::string& path) {
    if (fd_ >= 0 && owned_) {
        ::close(fd_);
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    owned_ = true;
    buf_.clear();
    return fd_ >= 0;
}

void TextWriter::attach(int fd) {
    if (fd_ >= 0 && owned_) {
        ::close(fd_);
    }
    fd_ = fd;
    owned_ = false;
    buf_.clear();
}

void TextWriter::writeAll(const char* data, std::size_t size) {
    if (!writeFully(fd_, data, size)) {
        throw Failure("Stream write error");
    }
}

void TextWriter::flush() {
    if (!buf_.empty()) {
        // Emptied whether the write succeeds or not; the buffer's room stays
        // for the next lines instead of growing again from nothing.
        struct Empty {
            std::string& buf;
            ~Empty() { buf.clear(); }
        } empty{buf_};
        writeAll(buf_.data(), buf_.size());
    }
}

void TextWriter::writeLine(std::string_view line) {
    constexpr std::size_t kBuffer = 64 * 1024;
    if (buf_.size() + line.size() + 2 > kBuffer) {
        flush();
        if (line.size() + 2 > kBuffer) {
            writeAll(line.data(), line.size());
            writeAll("\r\n", 2);
            return;
        }
    }
    buf_.append(line);
    buf_.append("\r\n", 2);
}

void TextWriter::close() {
    if (fd_ < 0) {
        return;
    }
    try {
        flush();
    } catch (...) {
        if (owned_) {
            ::close(fd_);
        }
        fd_ = -1;
        throw;
    }
    int rc = owned_ ? ::close(fd_) : 0;
    fd_ = -1;
    if (rc != 0 && errno != EINTR) {
        throw Failure("Stream write error");
    }
}

}  // namespace kv
