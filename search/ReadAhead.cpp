#include "ReadAhead.h"

#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// The kernel caps one request at its read-ahead window (128 KB on many
// systems): larger ones are made in steps.
constexpr std::uint64_t kStep = 128 * 1024;

// The bytes worth asking for: the start of a regular file, or 0. Nothing is
// opened, so a device or FIFO is never touched.
std::uint64_t regularBytes(const std::string& path, std::uint64_t most) {
    struct stat st {};
    if (most == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        return 0;
    }
    return std::min(static_cast<std::uint64_t>(st.st_size), most);
}

}  // namespace

void ReadAheadThread::adviseKernel(const std::string& path, std::uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (std::uint64_t at = 0; at < bytes; at += kStep) {
            const std::uint64_t n = std::min(kStep, bytes - at);
            if (::posix_fadvise(fd, static_cast<off_t>(at), static_cast<off_t>(n),
                                POSIX_FADV_WILLNEED) != 0) {
                break;
            }
        }
    }
    ::close(fd);
}

std::uint64_t requestFromKernel(const std::string& path, std::uint64_t most) {
    const std::uint64_t bytes = regularBytes(path, most);
    if (bytes > 0) {
        ReadAheadThread::adviseKernel(path, bytes);
    }
    return bytes;
}

ReadAheadThread::ReadAheadThread(Advise advise)
    : advise_(std::move(advise)), thread_([this] { run(); }) {}

ReadAheadThread::~ReadAheadThread() {
    stop();
    thread_.join();
}

std::uint64_t ReadAheadThread::request(const std::string& path, std::uint64_t most) {
    const std::uint64_t bytes = regularBytes(path, most);
    if (bytes > 0) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back(path, bytes);
        }
        wake_.notify_one();
    }
    return bytes;
}

void ReadAheadThread::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    wake_.notify_one();
}

void ReadAheadThread::run() {
    for (;;) {
        std::pair<std::string, std::uint64_t> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        advise_(job.first, job.second);
    }
}

ReadAhead::ReadAhead(const SearchList& list, std::size_t countAtStart, ReadAheadLimits limits,
                     const ReadAheadRequest* request)
    : list_(list), countAtStart_(countAtStart), limits_(limits), request_(request) {}

ReadAhead::~ReadAhead() = default;

std::uint64_t ReadAhead::ask(const std::string& path, std::uint64_t most) {
    if (request_ != nullptr) {
        return *request_ ? (*request_)(path, most) : 0;
    }
    if (!thread_ && !noThread_) {
        try {
            thread_ = std::make_unique<ReadAheadThread>();
        } catch (const std::system_error&) {
            noThread_ = true;  // the system has no thread to spare: ask from here
        }
    }
    return thread_ ? thread_->request(path, most) : requestFromKernel(path, most);
}

void ReadAhead::at(std::size_t position) {
    if (limits_.entries == 0) {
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
            const std::uint64_t got = std::min(ask(EntryFilePath(entry), most), most);
            if (got > 0) {
                asked_.push_back({next_, got});
                inWindow_ += got;
            }
        }
        ++next_;
    }
}

}  // namespace kv
