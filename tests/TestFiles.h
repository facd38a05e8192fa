#pragma once
// A private temporary folder per test, and small file helpers.

#include <functional>
#include <string>
#include <string_view>

namespace kvtest {

// Built with AddressSanitizer (and UndefinedBehaviorSanitizer beside it):
// its shadow memory counts in the process's memory, and its own checks need
// descriptors of their own at any moment.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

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

// The test program's own TMPDIR, HOME and XDG_CONFIG_HOME: a fresh folder in
// the TMPDIR it was started with, made before anything can read them (Qt,
// fontconfig) and removed when the program ends. No test reads or leaves
// anything in the user's folders, and parallel tests never share one.
class PrivateHome {
  public:
    PrivateHome();

  private:
    TempDir dir_;  // removed last, with all in it
};

// Runs body in a forked child and gives its exit status, or 128 plus the
// signal that ended it. The body's objects are destroyed before the child
// ends, so the folders it made are removed.
int runInChild(const std::function<int()>& body);

// Removes a folder and everything in it, also what was made unreadable.
void removeTree(const std::string& path);

std::string readFile(const std::string& path);
void writeTo(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);

}  // namespace kvtest
