#pragma once
// Reading ahead for a new search. While one file is searched, the kernel is
// asked to bring the files of the next entries into the page cache, so the
// disk works on several files at once and the search no longer waits on the
// first read of each. It is a hint only: each file is still opened and read
// by the search when it gets there, so an entry changed, added or removed in
// the meantime is read as it then stands. Nothing is kept open.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lists/SearchList.h"

namespace kv {

struct ReadAheadLimits {
    // Positions ahead of the one being read; 0 asks for nothing.
    std::size_t entries = 32;
    // Bytes asked for from the current position on, in all.
    std::uint64_t bytes = std::uint64_t{64} << 20;
    // The start of a larger file; the kernel's own read-ahead follows the
    // search through the rest (asking for more there only slowed it down).
    std::uint64_t perFile = std::uint64_t{16} << 20;
};

// Asks for the first `most` bytes of the file at path to be read ahead and
// says how many it asked for: 0 for anything but a regular file.
using ReadAheadRequest = std::function<std::uint64_t(const std::string& path, std::uint64_t most)>;

// The request made of the kernel (posix_fadvise WILLNEED), on the caller's
// thread. A device or FIFO is never opened.
std::uint64_t requestFromKernel(const std::string& path, std::uint64_t most);

// The same requests made on a thread of their own: filling the page cache
// (its pages found, inserted and sent to the disk) costs the asking thread
// about as much as searching the bytes, and even finding a file's size may
// wait on the disk behind the reads already asked for. The thread touches
// nothing but the paths it is given; what it asked for comes back by token.
class ReadAheadThread {
  public:
    // Asks for [0, bytes) of the file at path.
    using Advise = std::function<void(const std::string& path, std::uint64_t bytes)>;
    static void adviseKernel(const std::string& path, std::uint64_t bytes);

    explicit ReadAheadThread(Advise advise = adviseKernel);
    // stop(), then waits for the request being made, if any.
    ~ReadAheadThread();
    ReadAheadThread(const ReadAheadThread&) = delete;
    ReadAheadThread& operator=(const ReadAheadThread&) = delete;

    // Queues what requestFromKernel does on the caller's thread.
    void request(std::uint64_t token, const std::string& path, std::uint64_t most);
    // The requests made since the last call: their tokens and the bytes
    // asked for (0 for anything but a regular file).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> takeMade();
    // Drops what is queued; a request being made runs to its end.
    void stop();
    // Requests queued and not yet begun.
    std::size_t waiting();

  private:
    struct Job {
        std::uint64_t token;
        std::string path;
        std::uint64_t most;
    };
    void run();

    Advise advise_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> made_;
    bool stopped_ = false;
    std::thread thread_;
};

class ReadAhead {
  public:
    // countAtStart: the positions the search reads at most. Requests go to
    // `request` on the caller's thread, or, when none is given, to a
    // ReadAheadThread: `thread`, or one of its own.
    ReadAhead(const SearchList& list, std::size_t countAtStart, ReadAheadLimits limits = {},
              const ReadAheadRequest* request = nullptr, ReadAheadThread* thread = nullptr);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The search is about to read the entry at position. Asks for the
    // entries that now enter the window; never for one the search cannot
    // reach (past the count at its start or the list's current end). A
    // request the thread has not yet made counts as its most.
    void at(std::size_t position);

  private:
    struct Asked {
        std::size_t position;
        std::uint64_t bytes;
    };
    // Takes in the sizes of the requests the thread has made.
    void settle();

    const SearchList& list_;
    std::size_t countAtStart_;
    ReadAheadLimits limits_;
    const ReadAheadRequest* request_;
    ReadAheadThread* thread_;
    std::unique_ptr<ReadAheadThread> ownThread_;  // made at the first request
    bool noThread_ = false;                       // it could not be made
    std::size_t next_ = 0;                        // the first position not yet looked at
    std::deque<Asked> asked_;                     // at or after the current position
    std::uint64_t inWindow_ = 0;                  // their bytes
};

}  // namespace kv
