#pragma once
// A private temporary folder per test, and small file helpers.

#include <string>
#include <string_view>

namespace kvtest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes bytes to name inside the folder and returns the full path.
    std::string write(const std::string& name, std::string_view bytes) const;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

std::string readFile(const std::string& path);
void writeTo(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);

}  // namespace kvtest
