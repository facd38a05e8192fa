/*
 * Turns the bytes of a list document into entries and back, and takes file paths out of entries.
 * Both loaders read into a local buffer first, so entries_ changes only after a successful read.
 * Saving goes through SaveFile and ends with its commit.
 */
#include "SearchList.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileBytes.h"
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
    // "File=/a.txt" gives "/a.txt"; "/a.txt" and "File=" yield no path and come back whole.
    return path.empty() ? std::string(entry) : path;
}

std::vector<std::string> parseListDocument(std::string_view bytes) {
    // Cut before splitting, so that nothing after the NUL can become an entry.
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        bytes = bytes.substr(0, nul);
    }
    std::vector<std::string> lines;
    for (std::string_view line : splitLines(bytes)) {
        lines.emplace_back(line);
    }
    return lines;
}

void SearchList::loadFromFile(const std::string& path) {
    std::string bytes;
    if (!readRegularFile(path, bytes)) {
        throw Failure("Cannot open file " + path);
    }
    entries_ = parseListDocument(bytes);
}

void SearchList::loadFromDescriptor(int fd, const std::string& name) {
    std::string bytes;
    if (!readAll(fd, bytes)) {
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
        // An entry with a line end would come back as two.
        if (e.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        file.write(e);
        file.write("\r\n");
    }
    file.commit();
}

}  // namespace kv
