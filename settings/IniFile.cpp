#include "IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileBytes.h"
#include "platform/SaveFile.h"

namespace kv {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the file, its line end kept apart so edits leave it alone.
struct Line {
    std::string_view body;
    std::string_view end;
};

std::vector<Line> splitKeepingEnds(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
        std::size_t bodyEnd = stop;
        if (bodyEnd > start && text[bodyEnd - 1] == '\r') {
            --bodyEnd;
        }
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(
            {text.substr(start, bodyEnd - start), text.substr(bodyEnd, next - bodyEnd)});
        start = next;
    }
    return lines;
}

enum class Kind { Section, Key, Other };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;    // section or key name
    std::size_t valueAt = 0;  // offset of the value in the body, for keys
};

Parsed parse(std::string_view body) {
    std::string_view t = trimmed(body);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
        return {};
    }
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        if (auto close = inner.find(']'); close != std::string_view::npos) {
            inner = inner.substr(0, close);
        }
        return {Kind::Section, trimmed(inner), 0};
    }
    auto eq = body.find('=');
    if (eq == std::string_view::npos) {
        return {};
    }
    return {Kind::Key, trimmed(body.substr(0, eq)), eq + 1};
}

// Index of the first line of the named section, or lines.size().
std::size_t findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Parsed p = parse(lines[i].body);
        if (p.kind == Kind::Section && sameName(p.name, section)) {
            return i;
        }
    }
    return lines.size();
}

std::string readSettings(const std::string& path) {
    std::string text;
    readRegularFile(path, text);
    return text;
}

[[noreturn]] void refused() {
    throw Failure("Unable to write to " + std::string(kSettingsFileName));
}

// Makes the folder and its parents (0700, as for a new config folder).
void makeFolders(const std::string& dir) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = dir.find('/', slash + 1);
        std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
    }
}

// Holds an exclusive flock on the file the path names now. A writer that
// replaced the file while we waited leaves us a lock on the old one, so the
// lock is taken again on the new one.
class FileLock {
  public:
    explicit FileLock(const std::string& path) {
        for (int tries = 0; tries < 100; ++tries) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
            if (fd < 0) {
                return;
            }
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            struct stat held {};
            struct stat now {};
            if (rc == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
                fd_ = fd;
                regular_ = S_ISREG(held.st_mode);
                return;
            }
            ::close(fd);
            if (rc != 0) {
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0 && regular_; }
    bool read(std::string& out) const {
        return ::lseek(fd_, 0, SEEK_SET) == 0 && readAll(fd_, out);
    }

  private:
    int fd_ = -1;
    bool regular_ = false;
};

}  // namespace

std::string settingsFilePath() {
    std::string dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw != nullptr ? pw->pw_dir : "";
        }
        dir = std::string(home) + "/.config";
    }
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/" + std::string(kSettingsFileName);
}

bool iniLookup(std::string_view text, std::string_view section, std::string_view key,
               std::string& value) {
    std::vector<Line> lines = splitKeepingEnds(text);
    for (std::size_t i = findSection(lines, section) + 1; i < lines.size(); ++i) {
        Parsed p = parse(lines[i].body);
        if (p.kind == Kind::Section) {
            break;
        }
        if (p.kind == Kind::Key && sameName(p.name, key)) {
            value = std::string(lines[i].body.substr(p.valueAt));
            return true;
        }
    }
    return false;
}

std::string iniWithValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value) {
    std::vector<Line> lines = splitKeepingEnds(text);
    // New lines take the file's own line end; a new file gets CR LF.
    std::string_view eol = "\r\n";
    for (const Line& l : lines) {
        if (l.end.find('\n') != std::string_view::npos) {
            eol = l.end;
            break;
        }
    }
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    auto join = [&](std::size_t insertAfter, const std::string& inserted) {
        std::string out;
        out.reserve(text.size() + inserted.size() + 2 * eol.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i].body;
            out += lines[i].end;
            // A line inserted after the last line needs a line end before it;
            // a lone CR there gets its LF, so the new line cannot run on.
            if (i == insertAfter && lines[i].end.find('\n') == std::string_view::npos) {
                out += lines[i].end.empty() ? eol : std::string_view("\n");
            }
            if (i == insertAfter) {
                out += inserted;
            }
        }
        return out;
    };

    std::size_t s = findSection(lines, section);
    if (s == lines.size()) {
        std::string added;
        if (!lines.empty() && !trimmed(lines.back().body).empty()) {
            added += eol;  // a blank line between sections
        }
        added += "[" + std::string(section) + "]" + std::string(eol) + keyLine + std::string(eol);
        return lines.empty() ? added : join(lines.size() - 1, added);
    }
    std::size_t lastFilled = s;
    for (std::size_t i = s + 1; i < lines.size(); ++i) {
        Parsed p = parse(lines[i].body);
        if (p.kind == Kind::Section) {
            break;
        }
        if (p.kind == Kind::Key && sameName(p.name, key)) {
            std::string out;
            out.reserve(text.size() + value.size());
            for (std::size_t j = 0; j < lines.size(); ++j) {
                if (j == i) {
                    out += lines[j].body.substr(0, p.valueAt);
                    out += value;
                } else {
                    out += lines[j].body;
                }
                out += lines[j].end;
            }
            return out;
        }
        if (!trimmed(lines[i].body).empty()) {
            lastFilled = i;
        }
    }
    return join(lastFilled, keyLine + std::string(eol));
}

IniFile::IniFile(std::string path) : path_(std::move(path)), text_(readSettings(path_)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    std::string value;
    if (!iniLookup(text_, section, key, value)) {
        return std::string(def);
    }
    if (value.size() > kMaxValueLength) {
        value.resize(kMaxValueLength);
    }
    return value;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        refused();
    }
    if (auto slash = path_.rfind('/'); slash != std::string::npos && slash > 0) {
        makeFolders(path_.substr(0, slash));
    }
    FileLock lock(path_);
    std::string current;
    if (!lock.held() || !lock.read(current)) {
        refused();
    }
    std::string next = iniWithValue(current, section, key, value);
    SaveFile out(path_);
    if (!out.open()) {
        refused();
    }
    try {
        out.write(next);
        out.commit();
    } catch (const Failure&) {
        refused();
    }
    text_ = std::move(next);
}

}  // namespace kv
