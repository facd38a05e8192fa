#pragma once
// Faults of the system made for real, for the program's own files that it
// holds by descriptor: a file size limit fails writes past it (as a full disk
// does), a descriptor limit fails every new open, and a descriptor can be
// put on another file under the program.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "Fakes.h"
#include "platform/FileDescriptor.h"

namespace kvtest {

// Writes past `bytes` fail with EFBIG while the object lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

// No new descriptor can be had while the object lives. Under the
// undefined-behaviour sanitizer the first call through an interface to an
// object of a type not met before checks its vtable with a pipe, which then
// fails: the object given is met here first.
class DescriptorLimit {
  public:
    // room: descriptors left free above the lowest one free now.
    explicit DescriptorLimit(FakeMessages& messages, int room = 0) {
        static_cast<kv::IMessages&>(messages).information("");
        messages.shown.pop_back();
        ::getrlimit(RLIMIT_NOFILE, &old_);
        const int lowestFree = kv::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)).get();
        rlimit lim = old_;
        lim.rlim_cur = static_cast<rlim_t>(lowestFree) + static_cast<rlim_t>(room);
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  private:
    rlimit old_{};
};

// The descriptor fd now reads and writes the file at path.
inline bool replaceDescriptor(int fd, const std::string& path, int flags = O_RDONLY) {
    const kv::FileDescriptor other(::open(path.c_str(), flags | O_CLOEXEC));
    return other.valid() && ::dup2(other.get(), fd) == fd;
}

}  // namespace kvtest
