#pragma once
// Folder trees for the tests of Add Folder: files, folders and links below a
// private temporary folder, and a folder this process cannot read.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TestFiles.h"

namespace kvtest {

struct FolderTree {
    TempDir dir;

    const std::string& root() const { return dir.path(); }
    std::string path(const std::string& rel) const { return dir.file(rel); }
    // Makes the parent folders as needed.
    std::string file(const std::string& rel, std::string_view bytes = "line\n") const {
        std::string p = path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        writeTo(p, bytes);
        return p;
    }
    std::string folder(const std::string& rel) const {
        std::string p = path(rel);
        std::filesystem::create_directories(p);
        return p;
    }
    std::string link(const std::string& rel, const std::string& target) const {
        std::string p = path(rel);
        std::filesystem::create_symlink(target, p);
        return p;
    }
};

// For its lifetime this process cannot read the folders: their mode is 000.
// Permissions do not stop root, so a process running as root acts as the
// user nobody meanwhile (its effective ids; the tree above the folders is
// opened to everyone first). ok() is false when that cannot be arranged.
class UnreadableFolder {
  public:
    UnreadableFolder(const std::vector<std::string>& folders, const std::string& treeRoot)
        : folders_(folders) {
        for (const std::string& folder : folders) {
            // Root's temporary folders are private: let nobody in above it.
            for (std::filesystem::path p = std::filesystem::path(folder).parent_path();
                 ::geteuid() == 0 && !p.empty(); p = p.parent_path()) {
                ::chmod(p.c_str(), 0777);
                if (p == treeRoot || p == p.parent_path()) {
                    break;
                }
            }
        }
        for (const std::string& folder : folders) {
            if (::chmod(folder.c_str(), 0) != 0) {
                return;
            }
        }
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        if (::setegid(65534) != 0 || ::seteuid(65534) != 0) {
            restoreIds();
            return;
        }
        switched_ = true;
        ok_ = true;
    }
    ~UnreadableFolder() {
        if (switched_) {
            restoreIds();
        }
        for (const std::string& folder : folders_) {
            ::chmod(folder.c_str(), 0755);
        }
    }
    UnreadableFolder(const UnreadableFolder&) = delete;
    UnreadableFolder& operator=(const UnreadableFolder&) = delete;
    bool ok() const { return ok_; }

  private:
    static void restoreIds() {
        if (::seteuid(0) != 0 || ::setegid(0) != 0) {
            std::abort();  // the rest of the run must not go on as nobody
        }
    }
    std::vector<std::string> folders_;
    bool switched_ = false;
    bool ok_ = false;
};

}  // namespace kvtest
