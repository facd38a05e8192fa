#include "SaveFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"
#include "FileBytes.h"
#include "TempFiles.h"

namespace kv {

namespace {

constexpr std::size_t kBuffer = 64 * 1024;

// A link in a sticky folder that others may write to (as /tmp) is followed
// only when it is the user's own or the folder owner's, as the kernel's
// protected_symlinks rule has it: anyone could have planted it there.
bool mayFollow(const std::string& link, const struct stat& st) {
    const auto slash = link.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : link.substr(0, slash));
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// The file a symbolic link points at is the one written, not the link, even
// when it does not exist yet; links are followed one by one, as open() would.
// Empty for a loop of links, and for a link planted by someone else in a
// shared sticky folder.
std::string resolvedTarget(const std::string& target) {
    std::string path = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        if (!mayFollow(path, st)) {
            return {};
        }
        std::vector<char> to(PATH_MAX);
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) == to.size()) {
            return path;
        }
        std::string next(to.data(), static_cast<std::size_t>(n));
        if (next.front() != '/') {
            // Relative to the link's own folder.
            const auto slash = path.rfind('/');
            next.insert(0, slash == std::string::npos ? "" : path.substr(0, slash + 1));
        }
        path = std::move(next);
    }
    return {};
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A hidden name beside the target, within the length a name may have.
std::string hiddenName(const std::string& dir, const std::string& base, std::string_view tail) {
    constexpr std::size_t kNameMax = 255;
    const std::size_t keep = std::min(base.size(), kNameMax - 2 - tail.size());
    return (dir == "/" ? "" : dir) + "/." + base.substr(0, keep) + "." + std::string(tail);
}

std::string randomTail() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto t = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        std::memcpy(bytes, &t, sizeof t);
    }
    std::string tail;
    for (unsigned char b : bytes) {
        tail += kChars[b % (sizeof kChars - 1)];
    }
    return tail;
}

// A file without a name in the folder, or -1 where the file system has none
// or it could never be given a name (no /proc).
int unnamedFile(const std::string& dir, int access) {
    if (::access("/proc/self/fd", X_OK) != 0) {
        return -1;
    }
    return ::open(dir.c_str(), O_TMPFILE | access | O_CLOEXEC, 0600);
}

bool copyAll(int from, int to) {
    std::vector<char> buf(kBuffer);
    if (::lseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!writeFully(to, buf.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

}  // namespace

SaveFile::SaveFile(const std::string& target, SaveCalls calls)
    : target_(resolvedTarget(target)), calls_(std::move(calls)) {
    dir_ = ".";
    base_ = target_;
    if (auto slash = target_.rfind('/'); slash != std::string::npos) {
        dir_ = slash == 0 ? "/" : target_.substr(0, slash);
        base_ = target_.substr(slash + 1);
    }
}

SaveFile::~SaveFile() {
    discard();
}

void SaveFile::discard() {
    fd_.reset();
    inPlace_.reset();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    unnamed_ = staged_ = direct_ = device_ = false;
}

bool SaveFile::open() {
    discard();
    buf_.clear();
    if (target_.empty() || base_.empty()) {
        return false;
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) {
        return openBeside(0666 & ~currentUmask(), nullptr);
    }
    // A device (say /dev/null) is written as a plain write would: straight
    // to it, nothing beside it to rename. A FIFO nobody reads is refused
    // rather than waited for; a folder cannot be opened for writing.
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            return false;
        }
        FileDescriptor fd(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (!fd.valid()) {
            return false;
        }
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        fd_ = std::move(fd);
        direct_ = device_ = true;
        return true;
    }
    // Keep what a plain overwrite would refuse refused.
    if (::access(target_.c_str(), W_OK) != 0) {
        return false;
    }
    // Setuid and setgid are never given to the new file.
    const bool replace = st.st_nlink == 1 && ::access(dir_.c_str(), W_OK | X_OK) == 0;
    return (replace && openBeside(st.st_mode & 01777, &st)) || openInPlace();
}

bool SaveFile::openBeside(unsigned mode, const void* keepOwnerOf) {
    int fd = unnamedFile(dir_, O_WRONLY);
    if (fd >= 0) {
        unnamed_ = true;
    } else {
        std::string pattern = hiddenName(dir_, base_, "XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkstemp(name.data());
        if (fd < 0) {
            return false;
        }
        temp_ = name.data();
    }
    fd_.reset(fd);
    if (const auto* old = static_cast<const struct stat*>(keepOwnerOf)) {
        struct stat mine {};
        if (::fstat(fd, &mine) != 0 ||
            ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
             ::fchown(fd, old->st_uid, old->st_gid) != 0)) {
            discard();
            return false;
        }
    }
    ::fchmod(fd, static_cast<mode_t>(mode));
    return true;
}

bool SaveFile::openInPlace() {
    inPlace_.reset(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!inPlace_.valid()) {
        return false;
    }
    // The bytes wait beside the other temporary files, so that the target
    // is only touched by commit().
    std::string tmp = systemTempDir();
    fd_.reset(unnamedFile(tmp, O_RDWR));
    if (!fd_.valid()) {
        const std::string made = makeTempFile(tmp, "KVS");
        fd_.reset(made.empty() ? -1 : ::open(made.c_str(), O_RDWR | O_CLOEXEC));
        if (!made.empty()) {
            ::unlink(made.c_str());
        }
    }
    if (fd_.valid()) {
        staged_ = true;
        return true;
    }
    // Nowhere to wait: straight into the target, as a plain write does.
    if (::ftruncate(inPlace_.get(), 0) != 0) {
        discard();
        return false;
    }
    fd_ = std::move(inPlace_);
    direct_ = true;
    return true;
}

void SaveFile::writeOut() {
    const bool written = writeFully(fd_.get(), buf_.data(), buf_.size());
    buf_.clear();
    if (!written) {
        throw Failure("Stream write error");
    }
}

void SaveFile::write(std::string_view bytes) {
    if (!fd_.valid()) {
        throw Failure("Stream write error");
    }
    buf_.append(bytes);
    if (buf_.size() >= kBuffer) {
        writeOut();
    }
}

namespace {

// The room for size bytes in the target, claimed before any old byte is
// overwritten, so that a full disk refuses the save instead of cutting the
// file. Blocks claimed beyond the old end are given back when it fails.
bool claimSpace(int target, off_t size) {
    struct stat st {};
    if (::fstat(target, &st) != 0) {
        return false;
    }
    if (::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) == 0) {
        return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        // The library's fallback writes a zero into each block past the end.
        if (::posix_fallocate(target, 0, size) == 0) {
            return true;
        }
    }
    // Giving back what was claimed is all that is left to try.
    [[maybe_unused]] const int back = ::ftruncate(target, st.st_size);
    return false;
}

// Copies the staged bytes over the target: the room first, then the bytes,
// and only then is the target cut to the new size.
bool copyOver(int staged, int target) {
    struct stat st {};
    if (::fstat(staged, &st) != 0 || (st.st_size > 0 && !claimSpace(target, st.st_size))) {
        return false;
    }
    return ::lseek(target, 0, SEEK_SET) == 0 && copyAll(staged, target) &&
           ::ftruncate(target, st.st_size) == 0;
}

}  // namespace

void SaveFile::commitInPlace() {
    FileDescriptor& target = staged_ ? inPlace_ : fd_;
    const bool copied = !staged_ || copyOver(fd_.get(), target.get());
    // Not every device can be synced; what it took is then all there is.
    const bool synced = copied && (calls_.fsync(target.get()) == 0 ||
                                   (device_ && (errno == EINVAL || errno == EROFS)));
    const bool closed = target.close();
    discard();
    if (!synced || !closed) {
        throw Failure("Stream write error");
    }
}

void SaveFile::commit() {
    if (!fd_.valid()) {
        throw Failure("Stream write error");
    }
    writeOut();
    if (staged_ || direct_) {
        commitInPlace();
        return;
    }
    bool ok = calls_.fsync(fd_.get()) == 0;
    if (ok && unnamed_) {
        // A name beside the target for the moment of the rename.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        ok = false;
        for (int tries = 0; tries < 20 && !ok; ++tries) {
            std::string name = hiddenName(dir_, base_, randomTail());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = std::move(name);
                ok = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    const bool closed = fd_.close();
    if (!ok || !closed || calls_.rename(temp_.c_str(), target_.c_str()) != 0) {
        discard();
        throw Failure("Stream write error");
    }
    temp_.clear();
    discard();
}

TextWriter::~TextWriter() = default;

bool TextWriter::open(const std::string& path) {
    own_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    fd_ = own_.get();
    buf_.clear();
    return fd_ >= 0;
}

void TextWriter::attach(int fd) {
    own_.reset();
    fd_ = fd;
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

void TextWriter::write(std::string_view bytes) {
    if (buf_.size() + bytes.size() > kBuffer) {
        flush();
        if (bytes.size() > kBuffer) {
            writeAll(bytes.data(), bytes.size());
            return;
        }
    }
    buf_.append(bytes);
}

void TextWriter::writeLine(std::string_view line) {
    write(line);
    write("\r\n");
}

void TextWriter::close() {
    if (fd_ < 0) {
        return;
    }
    try {
        flush();
    } catch (...) {
        own_.reset();
        fd_ = -1;
        throw;
    }
    const bool closed = own_.close();
    fd_ = -1;
    if (!closed && errno != EINTR) {
        throw Failure("Stream write error");
    }
}

}  // namespace kv
