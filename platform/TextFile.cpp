/*
 * Reads lines through one fixed buffer and writes CR LF lines through another. In the reader,
 * readLine and atEnd both go through ensureData, which calls fill when the buffer is used up and
 * drops an LF split from its CR by a read. The writer gathers lines in buf_ and passes them on
 * when 64 KiB would be exceeded or on close(). Its destructor only closes the descriptor, so the
 * last lines reach the file, and their errors the caller, through close().
 */
#include "TextFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"

namespace kv {

namespace {

constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kEOF = 0x1A;

bool isLineByte(unsigned char c) {
    return c == kCR || c == kLF || c == kEOF;
}

}  // namespace

const char* findLineEnd(const char* begin, const char* end) {
    const char* p = begin;
    // Eight bytes at a time: skip words with no byte below 0x1B.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // Subtracting 0x1B sets a byte's high bit when the byte was smaller; "& ~w" drops bytes of
        // 0x80 and up. A tab (0x09 - 0x1B = 0xEE) also hits, and a borrow may mark a neighbour, so
        // the bytes are then checked one by one.
        if (((w - ones * 0x1B) & ~w & highs) != 0) {
            for (int i = 0; i < 8; ++i) {
                if (isLineByte(static_cast<unsigned char>(p[i]))) {
                    return p + i;
                }
            }
        }
        p += 8;
    }
    // The last bytes, fewer than eight, are checked singly so that no load runs past end.
    for (; p < end; ++p) {
        if (isLineByte(static_cast<unsigned char>(*p))) {
            return p;
        }
    }
    return end;
}

// At least one byte: a read of size 0 returns 0, which fill would take for the end of the file.
TextReader::TextReader(std::size_t bufferSize) : buf_(bufferSize < 1 ? 1 : bufferSize) {}

TextReader::~TextReader() {
    close();
}

bool TextReader::open(const std::string& path) {
    close();
    // O_NONBLOCK so that a FIFO cannot hold the window; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Asking the open descriptor, not the path, checks the very file that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    path_ = path;
    pos_ = len_ = 0;
    physicalEnd_ = ctrlZ_ = skipLF_ = false;
    spill_.clear();
    return true;
}

void TextReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Overwrites the buffer from its start, so it may run only once pos_ has reached len_, and views
// into the buffer die here. The end is remembered, so no read follows it.
bool TextReader::fill() {
    if (physicalEnd_ || fd_ < 0) {
        return false;
    }
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            physicalEnd_ = true;
            pos_ = len_ = 0;
            return false;
        }
        if (errno != EINTR) {
            throw Failure("Cannot read file " + path_ + ": " + std::strerror(errno));
        }
    }
}

// Loops because dropping an LF can empty the buffer again, as when a read brings that one byte
// alone.
bool TextReader::ensureData() {
    for (;;) {
        if (ctrlZ_) {
            return false;
        }
        if (pos_ < len_) {
            if (skipLF_) {
                // Cleared at the first byte whatever it is, so a later LF still counts as a line
                // end of its own.
                skipLF_ = false;
                if (static_cast<unsigned char>(buf_[pos_]) == kLF) {
                    ++pos_;
                    continue;
                }
            }
            return true;
        }
        if (!fill()) {
            return false;
        }
    }
}

bool TextReader::atEnd() {
    if (!ensureData()) {
        return true;
    }
    // Without this look ahead, "a", LF, 0x1A would yield an extra empty line after "a".
    if (static_cast<unsigned char>(buf_[pos_]) == kEOF) {
        ctrlZ_ = true;
        return true;
    }
    return false;
}

// A line that lies within the buffer is returned as a view into it, without a copy; otherwise its
// parts are joined in spill_. With a 4-byte buffer, "abcdef" and LF put "abcd" in spill_, then add
// "ef" after the refill.
std::string_view TextReader::readLine() {
    bool spilled = false;
    spill_.clear();
    for (;;) {
        if (!ensureData()) {
            return spilled ? std::string_view(spill_) : std::string_view();
        }
        const char* begin = buf_.data() + pos_;
        const char* end = buf_.data() + len_;
        const char* p = findLineEnd(begin, end);
        if (p == end) {
            spill_.append(begin, end);
            spilled = true;
            pos_ = len_;
            continue;
        }
        std::string_view piece(begin, static_cast<std::size_t>(p - begin));
        const auto c = static_cast<unsigned char>(*p);
        pos_ = static_cast<std::size_t>(p - buf_.data());
        // The text before 0x1A is still returned as a line; ctrlZ_ then stops everything after it.
        if (c == kEOF) {
            ctrlZ_ = true;
        } else {
            ++pos_;
            if (c == kCR) {
                if (pos_ < len_) {
                    if (static_cast<unsigned char>(buf_[pos_]) == kLF) {
                        ++pos_;
                    }
                } else {
                    // Looking for the LF now would need a refill, which would overwrite the piece
                    // about to be returned.
                    skipLF_ = true;
                }
            }
        }
        if (spilled) {
            spill_.append(piece);
            return spill_;
        }
        return piece;
    }
}

TextWriter::~TextWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool TextWriter::open(const std::string& path) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    buf_.clear();
    return fd_ >= 0;
}

// The system may take fewer bytes than offered, so the rest is offered again until none is left.
void TextWriter::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure("Stream write error");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TextWriter::flush() {
    if (!buf_.empty()) {
        // Emptying buf_ first means that after a failed write a later close() does not send the
        // same bytes twice.
        std::string pending;
        pending.swap(buf_);
        writeAll(pending.data(), pending.size());
    }
}

void TextWriter::writeLine(std::string_view line) {
    constexpr std::size_t kBuffer = 64 * 1024;
    if (buf_.size() + line.size() + 2 > kBuffer) {
        flush();
        // A line too long even for the empty buffer goes out directly, after the flush so that
        // order holds. With its CR LF, 65534 bytes still fit and 65535 do not.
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
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    int rc = ::close(fd_);
    // Reset before the throw, so the destructor cannot close the same number again.
    fd_ = -1;
    if (rc != 0 && errno != EINTR) {
        throw Failure("Stream write error");
    }
}

}  // namespace kv
