/*
 * Asks the kernel to load the files of coming search entries while keeping the bytes asked for
 * within a budget. ReadAhead::at() moves a window over the list and hands paths to a worker
 * thread, a supplied function or the kernel directly. The worker leaves the sizes it found in
 * made_, and settle() collects them on a later at() to replace estimates. queue_, made_ and
 * stopped_ are shared between the threads under mutex_; the window's counts stay with the caller.
 */
#include "ReadAhead.h"

#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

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
    struct stat st {};
    const FileDescriptor fd = openRegularFile(path, st);
    if (!fd.valid()) {
        return;
    }
    // A request of 300 KB goes out as 128, 128 and 44 KB.
    for (std::uint64_t at = 0; at < bytes; at += kStep) {
        const std::uint64_t n = std::min(kStep, bytes - at);
        if (::posix_fadvise(fd.get(), static_cast<off_t>(at), static_cast<off_t>(n),
                            POSIX_FADV_WILLNEED) != 0) {
            break;
        }
    }
}

std::uint64_t requestFromKernel(const std::string& path, std::uint64_t most) {
    const std::uint64_t bytes = regularBytes(path, most);
    if (bytes > 0) {
        ReadAheadThread::adviseKernel(path, bytes);
    }
    return bytes;
}

// The thread starts in the initialiser list, so thread_ must stay the last member declared: run()
// uses the mutex, the queue and the flag at once.
ReadAheadThread::ReadAheadThread(Advise advise)
    : advise_(std::move(advise)), thread_([this] { run(); }) {}

ReadAheadThread::~ReadAheadThread() {
    stop();
    thread_.join();
}

void ReadAheadThread::request(std::uint64_t token, const std::string& path, std::uint64_t most) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({token, path, most});
    }
    wake_.notify_one();
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ReadAheadThread::takeMade() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> made;
    const std::lock_guard<std::mutex> lock(mutex_);
    made.swap(made_);
    return made;
}

// stopped_ is never cleared, so a request queued afterwards is not carried out, and dropped ones
// do not show up in takeMade().
void ReadAheadThread::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    wake_.notify_one();
}

std::size_t ReadAheadThread::waiting() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void ReadAheadThread::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The queue's lock is released by now, so request() and takeMade() need not wait while the
        // disk is slow.
        const std::uint64_t bytes = regularBytes(job.path, job.most);
        if (bytes > 0) {
            advise_(job.path, bytes);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        // Zero is recorded too, so that settle() can give back what was counted for a path that is
        // missing or not a regular file.
        made_.emplace_back(job.token, bytes);
    }
}

ReadAhead::ReadAhead(const SearchList& list, std::size_t countAtStart, ReadAheadLimits limits,
                     const ReadAheadRequest* request, ReadAheadThread* thread)
    : list_(list),
      countAtStart_(countAtStart),
      limits_(limits),
      request_(request),
      thread_(thread) {}

// A thread of its own is stopped and joined as ownThread_ goes; one passed in keeps running.
ReadAhead::~ReadAhead() = default;

void ReadAhead::settle() {
    if (thread_ == nullptr) {
        return;
    }
    for (const auto& [position, bytes] : thread_->takeMade()) {
        // The window is in order of position; one already passed is gone.
        const auto it =
            std::lower_bound(asked_.begin(), asked_.end(), position,
                             [](const Asked& a, std::uint64_t p) { return a.position < p; });
        if (it != asked_.end() && it->position == position) {
            // A file counted at 16 MB that proves to hold 1 MB frees 15 MB of the window.
            inWindow_ -= it->bytes - bytes;
            it->bytes = bytes;
        }
    }
}

void ReadAhead::at(std::size_t position) {
    if (limits_.entries == 0) {
        return;
    }
    // Settling comes first so that room freed by small files can be used in this same call.
    settle();
    while (!asked_.empty() && asked_.front().position < position) {
        inWindow_ -= asked_.front().bytes;
        asked_.pop_front();
    }
    next_ = std::max(next_, position);
    const std::size_t end = std::min(countAtStart_, list_.count());
    // With 32 entries at position 10 of a long list, positions up to 42 qualify, the current one
    // included if not yet looked at.
    const std::size_t last = position + std::min(limits_.entries, end);  // no overflow
    while (next_ < end && next_ <= last && inWindow_ < limits_.bytes) {
        const std::string& entry = list_.entry(next_);
        if (!entry.empty()) {
            // The loop condition keeps inWindow_ below the limit, so the remainder is above zero:
            // with 60 of 64 MB counted, a share of 16 MB shrinks to 4.
            const std::uint64_t most = std::min(limits_.perFile, limits_.bytes - inWindow_);
            std::uint64_t asked = 0;
            if (request_ != nullptr) {
                asked = *request_ ? std::min((*request_)(EntryFilePath(entry), most), most) : 0;
            } else {
                if (thread_ == nullptr && !noThread_) {
                    try {
                        ownThread_ = std::make_unique<ReadAheadThread>();
                        thread_ = ownThread_.get();
                    } catch (const std::system_error&) {
                        noThread_ = true;  // no thread to spare: ask from here
                    }
                }
                if (thread_ != nullptr) {
                    // Counted at its most until the thread has made it.
                    thread_->request(next_, EntryFilePath(entry), most);
                    asked = most;
                } else {
                    asked = requestFromKernel(EntryFilePath(entry), most);
                }
            }
            if (asked > 0) {
                // next_ only rises, so asked_ stays sorted by position, as the binary search in
                // settle() needs.
                asked_.push_back({next_, asked});
                inWindow_ += asked;
            }
        }
        ++next_;
    }
}

}  // namespace kv
