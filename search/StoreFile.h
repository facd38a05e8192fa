#pragma once
// One of the program's own result files. It has no name: made with O_TMPFILE
// (or made and unlinked at once where the file system has no O_TMPFILE),
// mode 0600, and held by that descriptor for its whole life, so no signal,
// crash or kill -9 can leave one behind and nobody can put a file or a link
// in its place.
//
// A store can also be a stretch of another store's file (a region): the sets
// of a long chain share one file, so the chain holds a bounded number of
// descriptors whatever its length.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kv {

class StoreFile {
  public:
    static constexpr std::uint64_t kToEnd = UINT64_MAX;

    StoreFile() = default;
    ~StoreFile();
    StoreFile(StoreFile&& other) noexcept;
    StoreFile& operator=(StoreFile&& other) noexcept;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // A new empty file without a name in dir. False when it cannot be made;
    // the store is then none.
    bool make(const std::string& dir);
    // The stretch of whole's file from begin to its end; it shares whole's
    // descriptor and must not outlive it.
    static StoreFile region(const StoreFile& whole, std::uint64_t begin);
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Where the store's bytes lie in its file; end is kToEnd while they run
    // to the file's end.
    std::uint64_t begin() const { return begin_; }
    std::uint64_t end() const { return end_; }
    void setEnd(std::uint64_t end) { end_ = end; }
    // The file as this process reaches it through its descriptor
    // (/proc/self/fd/N), for messages; empty when there is none.
    const std::string& path() const { return path_; }

    // The same file as st (device and inode).
    bool holds(const struct stat& st) const;
    // Empties the store through its descriptor; writing starts at its first
    // byte. False when the system refuses.
    bool truncate();
    // Closes the file (its bytes go with it); a region only forgets it.
    void remove();

  private:
    void close();

    int fd_ = -1;
    bool owned_ = true;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = kToEnd;
};

}  // namespace kv
