#include "ReadAhead.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// The kernel caps one request at its read-ahead window (128 KB on many
// systems): larger ones are made in steps.
constexpr std::uint64_t kStep = 128 * 1024;

}  // namespace

std::uint64_t requestFromKernel(const std::string& path, std::uint64_t most) {
    // A device or FIFO is never opened here: the search may not reach it.
    struct stat st {};
    if (most == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::uint64_t asked = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        asked = std::min(static_cast<std::uint64_t>(st.st_size), most);
        for (std::uint64_t at = 0; at < asked; at += kStep) {
            const std::uint64_t n = std::min(kStep, asked - at);
            if (::posix_fadvise(fd, static_cast<off_t>(at), static_cast<off_t>(n),
                                POSIX_FADV_WILLNEED) != 0) {
                asked = at;
                break;
            }
        }
    }
    ::close(fd);
    return asked;
}

ReadAhead::ReadAhead(const SearchList& list, std::size_t countAtStart, ReadAheadLimits limits,
                     ReadAheadRequest request)
    : list_(list), countAtStart_(countAtStart), limits_(limits), request_(std::move(request)) {}

void ReadAhead::at(std::size_t position) {
    if (limits_.entries == 0 || !request_) {
        return;
    }
    while (!asked_.empty() && asked_.front().position < position) {
        inWindow_ -= asked_.front().bytes;
        asked_.pop_front();
    }
    next_ = std::max(next_, position);
    const std::size_t end = std::min(countAtStart_, list_.count());
    const std::size_t last = position + std::min(limits_.entries, end);  // no overflow
    while (next_ < end && next_ <= last && inWindow_ < limits_.bytes) {
        const std::string& entry = list_.entry(next_);
        if (!entry.empty()) {
            const std::uint64_t most = std::min(limits_.perFile, limits_.bytes - inWindow_);
            const std::uint64_t got = std::min(request_(EntryFilePath(entry), most), most);
            if (got > 0) {
                asked_.push_back({next_, got});
                inWindow_ += got;
            }
        }
        ++next_;
    }
}

}  // namespace kv
