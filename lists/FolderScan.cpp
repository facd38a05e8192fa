/*
 * Finds files by reading folders with readdir and keeping the open levels on an explicit stack, so
 * deep nesting costs heap memory rather than call depth. run() makes each given path absolute and
 * passes folders to walk(), which has readFolder() filter and sort one folder at a time before its
 * entries are taken. Found paths, counters and the cancel flag are members that run() never
 * resets: a second run appends to the first, and duplicates are kept. Cancelling is cooperative,
 * as the yield calls give the caller a chance to call cancel() and the loops test the flag
 * afterwards.
 */
#include "FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/Text.h"
#include "settings/ValueForms.h"

namespace kv {

AddFolderOptions readAddFolderOptions(const ISettingsFile& ini) {
    // A default-constructed struct supplies the fallbacks, so the initialisers in the header are
    // the one place where defaults are set.
    const AddFolderOptions defaults;
    AddFolderOptions o;
    o.masks = ini.readString(kAddFolderSection, "Masks", defaults.masks);
    o.subfolders = readBooleanKey(ini, kAddFolderSection, "Subfolders", defaults.subfolders);
    o.hidden = readBooleanKey(ini, kAddFolderSection, "Hidden", defaults.hidden);
    o.skipBinary = readBooleanKey(ini, kAddFolderSection, "SkipBinary", defaults.skipBinary);
    return o;
}

void writeAddFolderOptions(ISettingsFile& ini, const AddFolderOptions& options) {
    // The mask text is stored unsplit; trimming and the fallback to "*" happen in splitMasks()
    // when a FolderScan is built.
    ini.writeString(kAddFolderSection, "Masks", options.masks);
    writeBooleanKey(ini, kAddFolderSection, "Subfolders", options.subfolders);
    writeBooleanKey(ini, kAddFolderSection, "Hidden", options.hidden);
    writeBooleanKey(ini, kAddFolderSection, "SkipBinary", options.skipBinary);
}

std::vector<std::string> splitMasks(std::string_view masks) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // For "*.txt; *.log" (12 bytes) the first piece ends at 5 and the next starts at 6; its end is
    // 12, so start becomes 13 and the loop stops. Equality is allowed so that an empty text or a
    // trailing ";" still gives a last, empty piece, which is dropped below.
    while (start <= masks.size()) {
        std::size_t end = masks.find(';', start);
        if (end == std::string_view::npos) {
            end = masks.size();
        }
        std::string_view mask = masks.substr(start, end - start);
        while (!mask.empty() && (mask.front() == ' ' || mask.front() == '\t')) {
            mask.remove_prefix(1);
        }
        while (!mask.empty() && (mask.back() == ' ' || mask.back() == '\t')) {
            mask.remove_suffix(1);
        }
        if (!mask.empty()) {
            out.emplace_back(mask);
        }
        start = end + 1;
    }
    if (out.empty()) {
        out.emplace_back("*");
    }
    return out;
}

namespace {

// The length of the character starting at i: a whole UTF-8 sequence, or one
// byte where the bytes are no such sequence.
std::size_t charLength(std::string_view s, std::size_t i) {
    // i must be below s.size(). The bytes E2 82 AC give 3, but E2 82 at the end of the text gives
    // 1, so i plus the result never passes the end.
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (lead >= 0xC0 && lead < 0xF8) {
        n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
    if (i + n > s.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (!isUtf8Continuation(s[i + k])) {
            return 1;
        }
    }
    return n;
}

}  // namespace

namespace {

bool plainAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every way to match, row by row from the mask's end: can[n] is whether the
// rest of the mask from m matches the name from n. Used where characters may
// be longer than a byte: there a "*" restarted past a lead byte can step over
// the place a later part of the mask needed, which the greedy way never
// comes back to.
bool maskMatchesEveryWay(std::string_view mask, std::string_view name) {
    const std::size_t N = name.size();
    std::vector<char> next(N + 2, 0);  // row m + 1
    std::vector<char> row(N + 2, 0);   // row m
    // Past the end of the mask only the end of the name matches.
    next[N] = 1;
    for (std::size_t m = mask.size(); m-- > 0;) {
        // n runs downwards because a "*" reads a later cell of the same row, which must already be
        // filled.
        for (std::size_t n = N + 1; n-- > 0;) {
            bool ok = false;
            if (mask[m] == '*') {
                // A "*" either matches nothing, leaving the rest to the next mask position, or
                // takes one character and stays in force.
                ok = next[n] != 0 || (n < N && row[std::min(n + charLength(name, n), N)] != 0);
            } else if (n < N && mask[m] == '?') {
                ok = next[std::min(n + charLength(name, n), N)] != 0;
            } else if (n < N) {
                ok = asciiUpper(mask[m]) == asciiUpper(name[n]) && next[n + 1] != 0;
            }
            row[n] = ok ? 1 : 0;
        }
        // The finished row becomes the one below for the next mask byte. The other needs no
        // clearing, since each pass writes all its cells.
        std::swap(row, next);
    }
    return next[0] != 0;
}

}  // namespace

bool maskMatches(std::string_view mask, std::string_view name) {
    if (!plainAscii(name) || !plainAscii(mask)) {
        return maskMatchesEveryWay(mask, name);
    }
    // Greedy matching with one back-tracking point, the last "*": linear in
    // practice, never exponential, and exact where every character is a byte.
    std::size_t m = 0;
    std::size_t n = 0;
    std::size_t starM = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so a "*" in the mask stays a wildcard even where
        // the name itself holds a "*".
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            n += charLength(name, n);
        } else if (m < mask.size() && asciiUpper(mask[m]) == asciiUpper(name[n])) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            // Let the last "*" take one more character and retry what follows it. With "*ab" and
            // "aab", "a" matches at 0 but "b" fails at 1; starN becomes 1 and "ab" then matches
            // there. A mask used up before the name also comes here.
            m = starM + 1;
            starN += charLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest, so "a*" accepts "a".
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

std::string absoluteFolder(std::string_view typed) {
    std::string full;
    // Only "~" alone or before "/" is expanded; "~ann" is taken as an ordinary relative name.
    if (!typed.empty() && typed.front() == '~' && (typed.size() == 1 || typed[1] == '/')) {
        const char* home = std::getenv("HOME");
        full = home != nullptr ? home : "";
        full += typed.substr(1);
    } else {
        full = std::string(typed);
    }
    if (full.empty() || full.front() != '/') {
        std::string cwd(4096, '\0');
        // ERANGE means the buffer is too small, so it is doubled until the path fits.
        while (::getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(cwd.find('\0'));
        full = cwd + "/" + full;
    }
    // Rebuilds the path from its components: "/home//ann/./src/" becomes "/home/ann/src". The root
    // has no components and is restored at the return, so it is the one result that ends in "/", a
    // case walk() handles.
    std::string out;
    std::size_t start = 0;
    while (start < full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos) {
            end = full.size();
        }
        const std::string_view part = std::string_view(full).substr(start, end - start);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FolderScan::FolderScan(const AddFolderOptions& options)
    : options_(options), masks_(splitMasks(options.masks)) {}

bool FolderScan::wantedFile(std::string_view name) const {
    return std::any_of(masks_.begin(), masks_.end(),
                       [name](const std::string& mask) { return maskMatches(mask, name); });
}

bool FolderScan::readFolder(const std::string& path, std::vector<Entry>& out, IYield& yield) {
    out.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    // Lets fstatat look names up relative to the open folder. The descriptor belongs to dir and is
    // released by closedir.
    const int fd = ::dirfd(dir);
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each turn because the calls further down may set it.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (!options_.hidden && name.front() == '.') {
            // Hidden: neither listed nor entered.
        } else {
            unsigned char type = e->d_type;
            struct stat st {};
            if (type == DT_UNKNOWN) {
                // Some file systems do not tell: ask without following a link.
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = S_ISDIR(st.st_mode)   ? DT_DIR
                           : S_ISREG(st.st_mode) ? DT_REG
                           : S_ISLNK(st.st_mode) ? DT_LNK
                                                 : DT_UNKNOWN;
                }
            }
            // Flag 0 follows the link. A dangling link or one to a folder ends up as DT_UNKNOWN
            // and is dropped, which keeps the walk free of cycles through links.
            if (type == DT_LNK) {
                // A symlinked file is listed; a symlinked folder is not entered.
                type = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) ? DT_REG
                                                                                    : DT_UNKNOWN;
            }
            if (type == DT_DIR && options_.subfolders) {
                // Masks do not apply to folders. The slash is part of the sort key: "." is 0x2E,
                // "/" 0x2F and "0" 0x30, so folder "a" falls between "a.txt" and "a0.txt", while a
                // bare "a" would sort before both.
                out.push_back({std::string(name) + '/', true});
            } else if (type == DT_REG && wantedFile(name)) {
                out.push_back({std::string(name), false});
            }
        }
        // Runs for rejected entries too, so a large folder with few matches can still be
        // cancelled. Leaving this way keeps ok true, and the folder is not counted as unreadable.
        yield.line();
        if (cancelled_) {
            break;
        }
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return ok;
}

void FolderScan::walk(const std::string& root, IYield& yield) {
    struct Level {
        std::string path;  // ends in "/"
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    const auto enter = [&](const std::string& folder) {
        Level level;
        level.path = folder == "/" ? folder : folder + '/';
        // The level is pushed even after a failure, so entries read before an error are still
        // taken; a folder that could not be opened gives an empty level, popped on the next turn.
        if (!readFolder(folder, level.entries, yield)) {
            ++unreadable_;
            unreadablePaths_.push_back(folder);
        }
        stack.push_back(std::move(level));
    };
    enter(root);
    while (!stack.empty() && !cancelled_) {
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            yield.fileDone();
            continue;
        }
        // next moves on before the entry is handled, so once a subfolder's level is popped this
        // one resumes at the following entry.
        const Entry& e = top.entries[top.next++];
        std::string path = top.path + e.key;
        // A name with a line end could never be a line of the list: left
        // out, a folder not entered, and counted for the one message.
        if (e.key.find_first_of("\r\n") != std::string::npos) {
            ++lineEnds_;
            continue;
        }
        if (e.folder) {
            // enter() adds the slash itself: "/src/" plus "lib/" is cut to "/src/lib", the form
            // also recorded for unreadable folders.
            path.pop_back();
            enter(path);  // top is no longer valid
        } else if (options_.skipBinary && binary_ && binary_(path)) {
            ++skippedBinary_;
            yield.line();
        } else {
            files_.push_back(std::move(path));
            yield.line();
        }
    }
}

bool FolderScan::run(const std::vector<std::string>& paths, IYield& yield) {
    for (const std::string& given : paths) {
        if (cancelled_) {
            break;
        }
        const std::string path = absoluteFolder(given);
        struct stat st {};
        // A path that cannot be examined is passed over without being counted.
        if (::stat(path.c_str(), &st) != 0) {
            continue;
        }
        // Checks the whole path, parents included, which is why walk() need only check each new
        // name.
        if (path.find_first_of("\r\n") != std::string::npos) {
            ++lineEnds_;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            walk(path, yield);
        } else if (S_ISREG(st.st_mode)) {
            files_.push_back(path);
            yield.line();
        }
    }
    return !cancelled_;
}

}  // namespace kv
