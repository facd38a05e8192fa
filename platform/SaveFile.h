#pragma once
// A save that never destroys the previous file: the bytes go to a new file
// beside the target, which is renamed over it only when the whole write
// succeeded. Without commit() the target is left as it was.

#include <string>
#include <string_view>

namespace kv {

class SaveFile {
  public:
    explicit SaveFile(const std::string& target);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // False when the file cannot be created (no such folder, no access, the
    // target is a folder or is read-only).
    bool open();
    // Throw Failure("Stream write error") when the system refuses.
    void write(std::string_view bytes);
    void commit();

  private:
    void discard();
    void writeOut();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    std::string buf_;
};

}  // namespace kv
