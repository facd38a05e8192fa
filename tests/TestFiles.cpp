/*
 * Gives tests folders and an environment of their own and clears up after them. A temporary folder
 * gets a unique name when constructed and is deleted with its contents on destruction; the home
 * set-up holds one and points the process's environment variables into it. The child runner forks,
 * so what a body changes in its process stays out of the test program, and only an int comes back.
 */
#include "TestFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kvtest {

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kvtestXXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and the vector
    // has no terminator until one is pushed.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = name.data();
}

TempDir::~TempDir() {
    removeTree(path_);
}

std::string TempDir::write(const std::string& name, std::string_view bytes) const {
    std::string p = file(name);
    writeTo(p, bytes);
    return p;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate getenv's pointer. A variable
    // that was set but empty counts as had, so it is restored as empty, not unset.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// The folder member is built before this body runs; each TempDir made afterwards lands in its tmp
// folder, through TMPDIR.
PrivateHome::PrivateHome() {
    ::chmod(dir_.path().c_str(), 0755);  // a child run as nobody reaches its folders
    const std::string tmp = dir_.file("tmp");
    const std::string home = dir_.file("home");
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(home + "/.config");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
}

int runInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        int code = 99;  // an exception left the body
        try {
            code = body();
        } catch (...) {
        }
        // No exit handlers: they belong to the parent (the test framework, Qt).
        std::_Exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1;
    }
    // A body returning 3 gives 3, and a child ended by SIGKILL (9) gives 128 + 9 = 137. Exit
    // statuses keep only the low 8 bits, so 256 comes back as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void removeTree(const std::string& path) {
    std::error_code ec;
    // On error remove_all returns the largest uintmax_t; a missing path counts as 0 removed and
    // ends here too.
    if (std::filesystem::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) {
        return;
    }
    // Folders a test locked (mode 000) are opened up first.
    ::chmod(path.c_str(), 0700);
    // A folder is unlocked while the iterator stands on it, before increment descends into it, so
    // nested locked folders open level by level. Symlinks are skipped because chmod would follow
    // them out of the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    std::filesystem::remove_all(path, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeTo(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

}  // namespace kvtest
