#include "IniFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileBytes.h"
#include "platform/FileDescriptor.h"
#include "platform/SaveFile.h"
#include "platform/Text.h"

namespace kv {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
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

}  // namespace

// The sections and keys of a text, found in one pass over its lines. A line
// ends at an LF; a CR before it belongs to the line end, so edits leave line
// ends as they are. Offsets are into the text.
struct IniLayout {
    struct Key {
        std::string_view name;
        std::size_t valueBegin;
        std::size_t valueEnd;  // where the line's body ends
    };
    struct Section {
        std::string_view name;
        std::size_t firstKey;
        std::size_t endKey;
        // The last line of the section that is not blank (the header at
        // least): a new key goes after it.
        std::size_t fillNext;      // where the line after it starts
        std::string_view fillEnd;  // its line end
    };
    std::vector<Section> sections;
    std::vector<Key> keys;
    std::string_view eol = "\r\n";  // the file's first line end with an LF
    bool empty = true;
    bool lastFilled = false;   // the last line is not blank
    std::string_view lastEnd;  // the last line's line end

    explicit IniLayout(std::string_view text) {
        bool eolFound = false;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t lf = text.find('\n', start);
            const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
            std::size_t bodyEnd = stop;
            if (bodyEnd > start && text[bodyEnd - 1] == '\r') {
                --bodyEnd;
            }
            const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
            const std::string_view body = text.substr(start, bodyEnd - start);
            const std::string_view end = text.substr(bodyEnd, next - bodyEnd);
            if (!eolFound && lf != std::string_view::npos) {
                eol = end;
                eolFound = true;
            }
            const Parsed p = parse(body);
            const bool filled = !trimmed(body).empty();
            if (p.kind == Kind::Section) {
                sections.push_back({p.name, keys.size(), keys.size(), next, end});
            } else if (!sections.empty()) {
                if (p.kind == Kind::Key) {
                    keys.push_back({p.name, start + p.valueAt, bodyEnd});
                    sections.back().endKey = keys.size();
                }
                if (filled) {
                    sections.back().fillNext = next;
                    sections.back().fillEnd = end;
                }
            }
            empty = false;
            lastFilled = filled;
            lastEnd = end;
            start = next;
        }
    }

    // The first section of the name (later ones of the same name are never
    // read), or nullptr.
    const Section* section(std::string_view name) const {
        for (const Section& s : sections) {
            if (sameName(s.name, name)) {
                return &s;
            }
        }
        return nullptr;
    }
    // The first key of the name in the section, or nullptr.
    const Key* key(const Section& s, std::string_view name) const {
        for (std::size_t i = s.firstKey; i < s.endKey; ++i) {
            if (sameName(keys[i].name, name)) {
                return &keys[i];
            }
        }
        return nullptr;
    }
};

namespace {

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

// Takes an exclusive flock, waiting until the deadline for a holder to let
// go.
bool lockBy(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Holds an exclusive flock on the lock file beside the settings file: made
// 0600, so only its owner can open it, and anyone who can merely read the
// settings cannot hold up their writes. A lock file deleted while we waited
// leaves us a lock on the old one, so the lock is taken again on the new
// one. Another copy of the program that keeps its lock is waited for about
// two seconds; then the write is refused.
class FileLock {
  public:
    static constexpr std::chrono::milliseconds kPatience{2000};

    explicit FileLock(const std::string& path) : path_(path) {
        const std::string lockPath = path + ".lock";
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (int tries = 0; tries < 100; ++tries) {
            FileDescriptor fd(::open(lockPath.c_str(),
                                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
            if (!fd.valid()) {
                return;
            }
            struct stat held {};
            // A lock file someone else made, or others may open, is no lock.
            if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
                held.st_uid != ::geteuid() || (held.st_mode & 077) != 0) {
                return;
            }
            const int rc = lockBy(fd.get(), deadline) ? 0 : -1;
            struct stat now {};
            if (rc == 0 && ::lstat(lockPath.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
                held.st_ino == now.st_ino) {
                fd_ = std::move(fd);
                return;
            }
            if (rc != 0) {
                return;
            }
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_.valid(); }
    // The settings as they are now; a missing file is empty, anything but a
    // regular file is refused.
    bool read(std::string& out) const {
        struct stat st {};
        const FileDescriptor fd = openRegularFile(path_, st);
        if (!fd.valid()) {
            out.clear();
            return errno == ENOENT;
        }
        return readAll(fd.get(), out);
    }

  private:
    std::string path_;
    FileDescriptor fd_;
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
    const IniLayout layout(text);
    const IniLayout::Section* s = layout.section(section);
    const IniLayout::Key* k = s != nullptr ? layout.key(*s, key) : nullptr;
    if (k == nullptr) {
        return false;
    }
    value = std::string(text.substr(k->valueBegin, k->valueEnd - k->valueBegin));
    return true;
}

std::string iniWithValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value) {
    const IniLayout layout(text);
    const std::string_view eol = layout.eol;  // new lines take the file's own line end
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    std::string out;
    out.reserve(text.size() + keyLine.size() + section.size() + 4 * eol.size() + 2);
    // Inserts after the line that ends where `at` is; a line without an LF
    // (the last one) first gets its line end, so the new line cannot run on.
    auto insertAfter = [&](std::size_t at, std::string_view lineEnd, std::string_view inserted) {
        out.append(text.substr(0, at));
        if (lineEnd.find('\n') == std::string_view::npos) {
            out.append(lineEnd.empty() ? eol : std::string_view("\n"));
        }
        out.append(inserted);
        out.append(text.substr(at));
    };
    const IniLayout::Section* s = layout.section(section);
    if (s == nullptr) {
        std::string added;
        if (layout.lastFilled) {
            added += eol;  // a blank line between sections
        }
        added += "[" + std::string(section) + "]" + std::string(eol) + keyLine + std::string(eol);
        if (layout.empty) {
            return added;
        }
        insertAfter(text.size(), layout.lastEnd, added);
        return out;
    }
    if (const IniLayout::Key* k = layout.key(*s, key)) {
        out.append(text.substr(0, k->valueBegin));
        out.append(value);
        out.append(text.substr(k->valueEnd));
        return out;
    }
    insertAfter(s->fillNext, s->fillEnd, keyLine + std::string(eol));
    return out;
}

IniFile::IniFile(std::string path) : path_(std::move(path)), text_(readSettings(path_)) {}

IniFile::~IniFile() = default;

OpenSettings userSettings() {
    return [] { return std::make_unique<IniFile>(); };
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    // The file is parsed once for all the reads of a pass.
    if (layout_ == nullptr) {
        layout_ = std::make_unique<IniLayout>(text_);
    }
    const IniLayout::Section* s = layout_->section(section);
    const IniLayout::Key* k = s != nullptr ? layout_->key(*s, key) : nullptr;
    if (k == nullptr) {
        return std::string(def);
    }
    return text_.substr(k->valueBegin, std::min(k->valueEnd - k->valueBegin, kMaxValueLength));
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
    layout_.reset();
    text_ = std::move(next);
}

}  // namespace kv
