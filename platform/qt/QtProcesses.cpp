#include "QtProcesses.h"

#include <cerrno>
#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>

#include "platform/qt/QtViews.h"

extern char** environ;

namespace kv::qt {

bool Processes::startDetached(const std::vector<std::string>& words) {
    if (words.empty() || words.front().empty()) {
        return false;
    }
    // The words go to the program as bytes: a file name that is not UTF-8
    // would not survive a round trip through QString.
    std::vector<std::string> copies(words);
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& w : copies) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    // The program starts with no signal blocked and every one at its default.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Started from a child that exits at once, so that the program is
    // nobody's child here and leaves no zombie; the child's status says
    // whether the program could be started.
    const pid_t child = ::fork();
    if (child < 0) {
        ::posix_spawnattr_destroy(&attr);
        return false;
    }
    if (child == 0) {
        ::setsid();
        pid_t program = 0;
        const int failed = ::posix_spawnp(&program, argv[0], nullptr, &attr, argv.data(), environ);
        ::_exit(failed == 0 ? 0 : 127);
    }
    ::posix_spawnattr_destroy(&attr);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Processes::onPath(std::string_view program) {
    return !QStandardPaths::findExecutable(fromBytes(program)).isEmpty();
}

}  // namespace kv::qt
