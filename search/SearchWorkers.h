#pragma once
// The threads that read and match the files of a new search ahead of it.
// The search itself stays one command on the window's thread: it takes each
// file's result in list order, writes, shows and yields as when it reads the
// file itself, so every rule of the one-thread model holds. A worker only
// reads regular files on disk filesystems; anything else (a FIFO, a device,
// the kernel's own files), a line longer than the buffer, a damaged
// compressed file, a failed read, or a result larger than the memory allows
// is left to the search, which reads that file itself in its turn.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "search/DecodedInput.h"
#include "search/Kernel.h"
#include "search/LegacyMatch.h"

namespace kv {

// One step of a file's scan, as the search replays it, in eight bytes: a
// large file has two for each block it was read in.
class ScanStep {
  public:
    enum class Kind : std::uint8_t {
        Bytes,     // a block of this many bytes was read
        Lines,     // this many lines passed without a record
        Record,    // a record whose text is the next `value` bytes of the texts
        BlockEnd,  // the end of a block: the lines pending are handed over;
                   // `value` bytes of the next block were read
    };
    // value: below 2^62 (a block's bytes, lines or line).
    ScanStep(Kind kind, std::uint64_t value)
        : bits_((static_cast<std::uint64_t>(kind) << kValueBits) | value) {}
    Kind kind() const { return static_cast<Kind>(bits_ >> kValueBits); }
    std::uint64_t value() const { return bits_ & ((std::uint64_t{1} << kValueBits) - 1); }

  private:
    static constexpr unsigned kValueBits = 62;
    std::uint64_t bits_;
};

// What a worker found in one file.
struct FileScanResult {
    std::vector<ScanStep> steps;
    std::string texts;
    dev_t device = 0;
    ino_t inode = 0;
    bool utf16 = false;
    bool decompressed = false;
};

class FileJob {
  public:
    FileJob(std::size_t position, std::string path) : position_(position), path_(std::move(path)) {}
    std::size_t position() const { return position_; }
    const std::string& path() const { return path_; }
    // Once done: whether the worker scanned it (else the search reads it).
    bool scanned() const { return state_.load() == State::Scanned; }
    bool done() const {
        const State now = state_.load();
        return now == State::Scanned || now == State::Left;
    }
    const FileScanResult& result() const { return result_; }

  private:
    friend class SearchWorkers;
    enum class State { Queued, Running, Scanned, Left };
    std::size_t position_;
    std::string path_;
    // Written under the workers' lock; read without it once done.
    std::atomic<State> state_{State::Queued};
    std::atomic<bool> dropped_{false};  // the search no longer wants it
    std::uint64_t bytes_ = 0;           // memory its result holds
    FileScanResult result_;
};

// How a search is read: the same for every worker.
struct WorkerReading {
    std::size_t bufferSize = 256 * 1024;
    Kernel kernel = Kernel::Scalar;
    DecodeOptions decode{};
    // Results and read buffers in flight, in all.
    std::uint64_t memory = std::uint64_t{64} << 20;
};

class SearchWorkers {
  public:
    // threads: at least 1.
    explicit SearchWorkers(std::size_t threads);
    ~SearchWorkers();
    SearchWorkers(const SearchWorkers&) = delete;
    SearchWorkers& operator=(const SearchWorkers&) = delete;

    // The threads asked for, and those made.
    std::size_t asked() const { return asked_; }
    std::size_t threads() const { return threads_.size(); }

    // A search begins; the matcher is used until end().
    void begin(const TextFinder& matcher, const WorkerReading& reading);
    // Queued in this order; workers take them in it.
    void submit(const std::vector<std::shared_ptr<FileJob>>& jobs);
    // Waits up to `most` for the job to be done; true when it is.
    bool wait(const FileJob& job, std::chrono::microseconds most);
    // The search is done with the job: its memory goes (a job still being
    // read is given up).
    void release(FileJob& job);
    // Every job is given up; returns when no worker reads for the search.
    void end();

    // The most memory the results held at once since begin(), and the
    // bound they keep to but for the line each worker has in hand.
    std::uint64_t peakBytes() const { return peak_.load(); }
    std::uint64_t resultLimit() const { return limit_; }

  private:
    void run();
    // False: the search is to read the file itself.
    bool scan(FileJob& job, class LineBlocks& in, std::uint64_t generation);
    void add(FileJob& job, std::uint64_t bytes);
    // Under the lock: tells whoever waits for a job.
    void notifyDone();

    std::mutex mutex_;
    std::condition_variable work_;  // a job or memory for one
    std::condition_variable done_;  // a job done, or a worker idle
    std::deque<std::shared_ptr<FileJob>> queue_;
    const TextFinder* matcher_ = nullptr;
    WorkerReading reading_;
    std::atomic<std::uint64_t> generation_{0};  // one per search; end() moves it on
    std::atomic<std::int64_t> inFlight_{0};
    std::atomic<std::uint64_t> peak_{0};
    std::uint64_t limit_ = 0;
    std::size_t running_ = 0;
    std::size_t waiters_ = 0;  // threads waiting on done_
    bool stopping_ = false;
    std::size_t asked_;
    std::vector<std::thread> threads_;
};

// The threads a Threads value asks for: 0 is one per core.
std::size_t searchThreads(unsigned setting);

// The most threads that read ahead within `memory`: their read buffers take
// at most a quarter of it, so that the results they hold keep room. More
// would leave every file to the search after a worker had read it in vain.
std::size_t workersWithin(std::uint64_t memory, std::size_t bufferSize);

// The most threads that read ahead under an address-space limit (ulimit -v)
// of `limit` bytes, UINT64_MAX for none: each takes a stack and an arena of
// the C library's allocator, and half the space is left to the search.
std::size_t workersWithinAddressSpace(std::uint64_t limit);

}  // namespace kv
