#pragma once
// Building a search list from folders: the file name masks, the walk that
// lists the regular files below a folder, and the choices of the Add Folder
// dialog in section "AddFolder" of the settings file.
//
//   kv::FolderScan scan(options);
//   scan.run({"/home/ann/src"}, yield);  // false when cancelled
//   for (const std::string& path : scan.files()) { ... }

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Interfaces.h"
#include "settings/IniFile.h"

namespace kv {

struct AddFolderOptions {
    std::string masks = "*";
    bool subfolders = true;
    bool hidden = false;
    bool skipBinary = true;  // files the test given to FolderScan finds binary
    bool operator==(const AddFolderOptions&) const = default;
};

inline constexpr std::string_view kAddFolderSection = "AddFolder";

// Masks, Subfolders, Hidden and SkipBinary; absent keys give the defaults
// above.
AddFolderOptions readAddFolderOptions(const ISettingsFile& ini);
// Writes Masks, Subfolders, Hidden, SkipBinary in that order; a refused key throws and
// leaves the later ones unwritten.
void writeAddFolderOptions(ISettingsFile& ini, const AddFolderOptions& options);

// The masks of a text such as "*.txt; *.log;README*": split at ";", blanks
// around each taken off, empty ones left out. No mask at all means "*".
std::vector<std::string> splitMasks(std::string_view masks);
// "*" stands for any run of characters, "?" for one (a whole UTF-8
// sequence); the letters A to Z match either case, every other byte only
// itself.
bool maskMatches(std::string_view mask, std::string_view name);

// A typed folder as an absolute path: a leading "~" is the home folder, a
// relative path starts at the current folder, empty and "." components and a
// trailing "/" are dropped. ".." is kept: it may lead out of a symlink.
std::string absoluteFolder(std::string_view typed);
// True when the path names a folder (a symlink to one included).
bool isFolder(const std::string& path);

// Lists the regular files below folders. Each folder's entries are taken in
// byte order of their paths, a folder's files where its path sorts ("a.txt"
// before "a/b.txt" before "a0.txt"), so the files of one folder come out in
// byte order of the path. Symlinked folders are not followed (no loops);
// symlinks to regular files are listed as they are named. Hidden entries
// (names starting with ".") are left out, and their folders not entered,
// unless options.hidden; the folder given is always walked.
class FolderScan {
  public:
    explicit FolderScan(const AddFolderOptions& options);

    // Walks each path in turn: a folder as above, a regular file (or a
    // symlink to one) is listed as it is, masks aside; anything else is left
    // out. The yield runs after every folder entry read or taken and after
    // every folder. False when cancel() was called during a yield; files()
    // then holds what was found up to there.
    bool run(const std::vector<std::string>& paths, IYield& yield);
    void cancel() { cancelled_ = true; }
    // With options.skipBinary, the files of a folder this finds binary are
    // left out (files given by name are always taken).
    void setBinaryTest(std::function<bool(const std::string& path)> test) {
        binary_ = std::move(test);
    }
    // The files left out by it.
    std::size_t skippedBinary() const { return skippedBinary_; }

    const std::vector<std::string>& files() const { return files_; }
    // Folders that could not be opened or read to their end; what was read
    // of them is kept.
    std::size_t unreadableFolders() const { return unreadable_; }
    // Files and folders left out because their names hold a CR or an LF: a
    // list line cannot name them.
    std::size_t lineEndNames() const { return lineEnds_; }
    // Their paths, in the order met.
    const std::vector<std::string>& unreadablePaths() const { return unreadablePaths_; }

  private:
    struct Entry {
        std::string key;  // the name, with "/" added for a folder
        bool folder;
    };
    // Reads the entries wanted of one folder, sorted; false when it cannot
    // be opened or read.
    bool readFolder(const std::string& path, std::vector<Entry>& out, IYield& yield);
    bool wantedFile(std::string_view name) const;
    void walk(const std::string& root, IYield& yield);

    AddFolderOptions options_;
    std::vector<std::string> masks_;
    std::vector<std::string> files_;
    std::size_t unreadable_ = 0;
    std::size_t lineEnds_ = 0;
    std::vector<std::string> unreadablePaths_;
    std::function<bool(const std::string&)> binary_;
    std::size_t skippedBinary_ = 0;
    bool cancelled_ = false;
};

}  // namespace kv
