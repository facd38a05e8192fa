#include "SearchWorkers.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "search/TextFile.h"

namespace kv {

namespace {

// The kernel's own filesystems make their files as they are read, and a read
// may change something: such a file is read only when the search gets to it.
bool kernelFilesystem(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) {
        return true;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
        case PSTOREFS_MAGIC:
            return true;
        default:
            return false;
    }
}

std::uint64_t held(const FileScanResult& r) {
    return r.texts.capacity() + r.steps.capacity() * sizeof(ScanStep);
}

// The lines of whole-line blocks, as the search's own scan passes them, with
// no budget: the search applies its own when it replays them.
class BlockScan {
  public:
    BlockScan(const TextFinder& matcher, Kernel kernel, FileScanResult& out, std::uint64_t most)
        : matcher_(matcher), kernel_(kernel), out_(out), most_(most) {}

    // False when the result outgrew its share of the memory.
    bool lines(const char* cur, const char* const end) {
        const char* match = nullptr;
        while (cur < end) {
            if (match == nullptr || match < cur) {
                match = matcher_.find(cur, end);
            }
            const char* to = match == end ? end : lineStartBefore(cur, match, kernel_);
            std::uint64_t passed = 0;
            passLineEnds(cur, to, IYieldUnlimited, passed, kernel_);
            if (match == end) {
                if (end[-1] != '\r' && end[-1] != '\n') {
                    ++passed;
                }
                step(ScanStep::Kind::Lines, passed);
                return true;
            }
            step(ScanStep::Kind::Lines, passed);
            const char* lineEnd = findLineEnd(match + matcher_.size(), end, kernel_);
            out_.texts.append(to, static_cast<std::size_t>(lineEnd - to));
            step(ScanStep::Kind::Record, static_cast<std::uint64_t>(lineEnd - to));
            cur = lineEnd < end ? pastLineEnd(lineEnd, end) : end;
            if (held(out_) > most_) {
                return false;
            }
        }
        return true;
    }
    void step(ScanStep::Kind kind, std::uint64_t value) {
        if (kind == ScanStep::Kind::Lines && value == 0) {
            return;
        }
        // The bytes of a block ride on the end of the block before.
        if (kind == ScanStep::Kind::Bytes && !out_.steps.empty() &&
            out_.steps.back().kind() == ScanStep::Kind::BlockEnd &&
            out_.steps.back().value() == 0) {
            out_.steps.back() = {ScanStep::Kind::BlockEnd, value};
            return;
        }
        out_.steps.emplace_back(kind, value);
    }

  private:
    static constexpr std::uint64_t IYieldUnlimited = UINT64_MAX;
    const TextFinder& matcher_;
    Kernel kernel_;
    FileScanResult& out_;
    std::uint64_t most_;
};

}  // namespace

std::size_t searchThreads(unsigned setting) {
    if (setting > 0) {
        return setting;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

std::size_t workersWithin(std::uint64_t memory, std::size_t bufferSize) {
    const std::uint64_t buffers = 2 * (std::uint64_t{bufferSize} + 2 * kPageBytes);
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, memory / (4 * buffers)));
}

std::size_t workersWithinAddressSpace(std::uint64_t limit) {
    if (limit == UINT64_MAX) {
        return SIZE_MAX;
    }
    // A thread's stack (8 MB unless set) and the 64 MB the allocator
    // reserves for each thread's arena.
    constexpr std::uint64_t kWorker = std::uint64_t{72} << 20;
    return static_cast<std::size_t>(limit / 2 / kWorker);
}

SearchWorkers::SearchWorkers(std::size_t threads) : asked_(threads) {
    threads_.reserve(threads);
    // Under a tight memory limit fewer threads may be made, or none: the
    // search then reads every file itself.
    try {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    } catch (const std::exception&) {
    }
}

SearchWorkers::~SearchWorkers() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void SearchWorkers::begin(const TextFinder& matcher, const WorkerReading& reading) {
    const std::lock_guard lock(mutex_);
    matcher_ = &matcher;
    reading_ = reading;
    // Each worker's buffer counts against the memory; what is left is the
    // results'.
    const std::uint64_t buffers =
        threads_.size() * 2 * (reading.bufferSize + matcher.overlap() + 1 + kPageBytes);
    limit_ = reading.memory > buffers ? reading.memory - buffers : 0;
    peak_ = 0;
}

void SearchWorkers::submit(const std::vector<std::shared_ptr<FileJob>>& jobs) {
    if (jobs.empty()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), jobs.begin(), jobs.end());
    }
    // One worker for each job: waking them all for one costs more than the
    // job itself when the files are small.
    if (jobs.size() >= threads_.size()) {
        work_.notify_all();
    } else {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            work_.notify_one();
        }
    }
}

bool SearchWorkers::wait(const FileJob& job, std::chrono::microseconds most) {
    // Most jobs are done long before the search gets to them.
    if (job.done()) {
        return true;
    }
    std::unique_lock lock(mutex_);
    ++waiters_;
    const bool done = done_.wait_for(lock, most, [&] { return job.done(); });
    --waiters_;
    return done;
}

void SearchWorkers::release(FileJob& job) {
    job.dropped_ = true;
    std::uint64_t bytes = 0;
    if (job.done()) {
        // Done: no worker touches it again.
        bytes = std::exchange(job.bytes_, 0);
        job.result_ = {};
    } else {
        const std::lock_guard lock(mutex_);
        if (!job.done()) {
            return;  // queued, or being read: the worker lets it go
        }
        bytes = std::exchange(job.bytes_, 0);
        job.result_ = {};
    }
    // Only a worker held back by the memory needs to know: one is when
    // run() would not begin a job before, and would now.
    const std::int64_t before = inFlight_.fetch_sub(static_cast<std::int64_t>(bytes));
    const auto half = static_cast<std::int64_t>(limit_ / 2);
    const auto mayBegin = [half](std::int64_t held) { return held <= 0 || held < half; };
    if (!mayBegin(before) && mayBegin(before - static_cast<std::int64_t>(bytes))) {
        const std::lock_guard lock(mutex_);
        work_.notify_all();
    }
}

void SearchWorkers::end() {
    std::unique_lock lock(mutex_);
    ++generation_;
    for (const std::shared_ptr<FileJob>& job : queue_) {
        job->state_ = FileJob::State::Left;
    }
    queue_.clear();
    ++waiters_;
    done_.wait(lock, [&] { return running_ == 0; });
    --waiters_;
    matcher_ = nullptr;
}

void SearchWorkers::add(FileJob& job, std::uint64_t bytes) {
    job.bytes_ += bytes;
    const std::int64_t now = inFlight_ += static_cast<std::int64_t>(bytes);
    std::uint64_t peak = peak_.load();
    while (now > 0 && static_cast<std::uint64_t>(now) > peak &&
           !peak_.compare_exchange_weak(peak, static_cast<std::uint64_t>(now))) {
    }
}

void SearchWorkers::notifyDone() {
    if (waiters_ > 0) {
        done_.notify_all();
    }
}

void SearchWorkers::run() {
    // Told apart from the search's own thread in top and in a profile.
    ::pthread_setname_np(::pthread_self(), "kv-reader");
    std::unique_ptr<LineBlocks> in;
    std::size_t inBuffer = 0;
    std::size_t inKeep = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A job is begun while the results leave room, or when none are held,
        // so that the search's next file always gets read.
        work_.wait(lock, [&] {
            return stopping_ ||
                   (!queue_.empty() &&
                    (inFlight_ <= 0 || static_cast<std::uint64_t>(inFlight_.load()) < limit_ / 2));
        });
        if (stopping_) {
            return;
        }
        const std::shared_ptr<FileJob> job = std::move(queue_.front());
        queue_.pop_front();
        if (job->dropped_) {
            // Given up before it was begun: it holds nothing.
            job->state_ = FileJob::State::Left;
            notifyDone();
            continue;
        }
        job->state_ = FileJob::State::Running;
        ++running_;
        const std::uint64_t generation = generation_;
        const std::size_t keep = matcher_->overlap();
        const WorkerReading reading = reading_;
        lock.unlock();
        bool scanned = false;
        try {
            if (!in || inBuffer != reading.bufferSize || inKeep != keep) {
                in.reset();
                in = std::make_unique<LineBlocks>(reading.kernel, reading.bufferSize, keep);
                inBuffer = reading.bufferSize;
                inKeep = keep;
            }
            in->setDecoding(reading.decode);
            scanned = scan(*job, *in, generation);
            in->close();
        } catch (...) {
            // A failed read, or no memory: the search reads it and says so.
            scanned = false;
            if (in) {
                in->close();
            }
        }
        lock.lock();
        --running_;
        if (!scanned || job->dropped_) {
            inFlight_ -= static_cast<std::int64_t>(job->bytes_);
            job->bytes_ = 0;
            job->result_ = {};
            work_.notify_all();
        }
        job->state_ = scanned ? FileJob::State::Scanned : FileJob::State::Left;
        notifyDone();
    }
}

bool SearchWorkers::scan(FileJob& job, LineBlocks& in, std::uint64_t generation) {
    // Only a regular file is opened here: opening a FIFO would let its
    // writer go on, and a device may act on being opened.
    struct stat st {};
    if (::stat(job.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // Disk filesystems have a device number; the kernel's own have none.
    if (::major(st.st_dev) == 0 && kernelFilesystem(job.path())) {
        return false;
    }
    if (!in.open(job.path())) {
        return false;
    }
    FileScanResult& out = job.result_;
    out.device = in.status().st_dev;
    out.inode = in.status().st_ino;
    if (const DecodedInput* d = in.decoded()) {
        out.utf16 = d->utf16();
        out.decompressed = d->decompressed();
    }
    const TextFinder& matcher = *matcher_;
    // A file's result grows by doubling: its share is kept at a quarter of
    // what each worker may hold, so that the doubled results of the files
    // being read and the results waiting together stay within the limit.
    BlockScan lines(matcher, reading_.kernel, out, limit_ / (4 * threads_.size()));
    std::uint64_t counted = 0;
    std::uint64_t heldBefore = held(out);
    add(job, heldBefore);
    for (LineBlocks::Block block = in.next(); !block.bytes.empty(); block = in.next()) {
        // A line longer than the buffer is read by the search, which can
        // read its text again.
        if (block.open) {
            return false;
        }
        lines.step(ScanStep::Kind::Bytes, block.offset + block.bytes.size() - counted);
        counted = block.offset + block.bytes.size();
        const bool within =
            lines.lines(block.bytes.data(), block.bytes.data() + block.bytes.size());
        lines.step(ScanStep::Kind::BlockEnd, 0);
        const std::uint64_t now = held(out);
        add(job, now - heldBefore);
        heldBefore = now;
        if (!within || generation_ != generation || job.dropped_ ||
            (inFlight_ > 0 && static_cast<std::uint64_t>(inFlight_.load()) > limit_)) {
            return false;
        }
    }
    if (const DecodedInput* d = in.decoded(); d != nullptr && !d->damage().empty()) {
        return false;
    }
    return true;
}

}  // namespace kv
