#pragma once
// One of the program's own result files. It is made with mkstemp (mode 0600)
// and held by that descriptor for its whole life: never reopened by name, so
// a file or a link put in its place by someone else is never read or written.
// The name is checked only to notice such a replacement and to delete the
// file at the end.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace kv {

class StoreFile {
  public:
    StoreFile() = default;
    ~StoreFile();
    StoreFile(StoreFile&& other) noexcept;
    StoreFile& operator=(StoreFile&& other) noexcept;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // A new empty file dir + "KVN" + six unique characters. False when it
    // cannot be made; the store is then none.
    bool make(const std::string& dir);
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Empty when none was made, or when the file lost its name and no new
    // one could be made.
    const std::string& path() const { return path_; }

    // The path still names this very file: not deleted, not replaced by
    // another file or a link. A store without a name has nothing to check.
    bool intact() const;
    // The same file as st (device and inode).
    bool holds(const struct stat& st) const;
    // Empties the file through its descriptor; writing starts at its first
    // byte. False when the system refuses.
    bool truncate();
    // After the name was lost: a new file in dir with this one's bytes, read
    // through the descriptor, takes its place. False when none can be made;
    // the bytes are then kept in this file without a name.
    bool remake(const std::string& dir);
    // Deletes the file, only while its name is still its own, and closes it.
    void remove();

  private:
    void close();

    int fd_ = -1;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace kv
