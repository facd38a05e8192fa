/*
 * Moves whole files between descriptors and memory, and cuts text into lines. readRegularFile
 * opens through openRegularFile and drains the result with readAll, handing back either the whole
 * content or an empty string. The views from splitLines point into the caller's text, which must
 * outlive them.
 */
#include "FileBytes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

namespace kv {

bool readAll(int fd, std::string& out) {
    out.clear();
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            // What was read before the error stays in out; readRegularFile clears it.
            return false;
        }
    }
}

bool readRegularFile(const std::string& path, std::string& out) {
    out.clear();
    struct stat st {};
    const FileDescriptor fd = openRegularFile(path, st);
    const bool ok = fd.valid() && readAll(fd.get(), out);
    if (!ok) {
        out.clear();
    }
    return ok;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            // Skipping the LF makes "a\r\nb" two lines; otherwise an empty one would appear
            // between them.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

bool writeFully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // After a short write of 4 bytes out of 10, the next pass offers the remaining 6.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kv
