/*
 * Thin wrappers over POSIX calls that choose a temporary folder and create, delete and test files
 * by path.
 */
#include "TempFiles.h"

#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "FileDescriptor.h"

namespace kv {

std::string systemTempDir() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env != nullptr && *env != '\0') ? env : "/tmp";
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

std::string makeTempFile(const std::string& dir, const std::string& prefix) {
    // The parts are joined as they are, so dir must end in "/", as systemTempDir() leaves it.
    std::string pattern = dir + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkstemp replaces the X's in place and needs a writable, terminated buffer.
    name.push_back('\0');
    // Made with mode 0600; only the name is wanted.
    if (!FileDescriptor(::mkstemp(name.data())).valid()) {
        return {};
    }
    return std::string(name.data());
}

void removeFile(const std::string& path) {
    if (!path.empty()) {
        ::unlink(path.c_str());
    }
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kv
