#include "SearchList.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/SaveFile.h"

namespace kv {

std::string ExtractEntryPath(std::string_view entry) {
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
        return {};
    }
    return std::string(entry.substr(eq + 1));
}

std::string EntryFilePath(std::string_view entry) {
    std::string path = ExtractEntryPath(entry);
    return path.empty() ? std::string(entry) : path;
}

std::vector<std::string> parseListDocument(std::string_view bytes) {
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        bytes = bytes.substr(0, nul);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(bytes.substr(start, i - start));
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < bytes.size()) {
        lines.emplace_back(bytes.substr(start));
    }
    return lines;
}

namespace {

// Reads from fd to its end; false on a read error.
bool readToEnd(int fd, std::string& out) {
    out.clear();
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// Reads a whole regular file; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const bool ok = readToEnd(fd, out);
    ::close(fd);
    return ok;
}

}  // namespace

void SearchList::loadFromFile(const std::string& path) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        throw Failure("Cannot open file " + path);
    }
    entries_ = parseListDocument(bytes);
}

void SearchList::loadFromDescriptor(int fd, const std::string& name) {
    std::string bytes;
    if (!readToEnd(fd, bytes)) {
        throw Failure("Cannot read " + name);
    }
    entries_ = parseListDocument(bytes);
}

void SearchList::saveToFile(const std::string& path) const {
    SaveFile file(path);
    if (!file.open()) {
        throw Failure("Cannot create file " + path);
    }
    for (const std::string& e : entries_) {
        file.write(e);
        file.write("\r\n");
    }
    file.commit();
}

}  // namespace kv
