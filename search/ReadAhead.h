#pragma once
// Reading ahead for a new search. While one file is searched, the kernel is
// asked to bring the files of the next entries into the page cache, so the
// disk works on several files at once and the search no longer waits on the
// first read of each. It is a hint only: each file is still opened and read
// by the search when it gets there, so an entry changed, added or removed in
// the meantime is read as it then stands. Nothing is kept open.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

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

// The request made of the kernel (posix_fadvise WILLNEED). Never blocks on a
// FIFO or opens a device.
std::uint64_t requestFromKernel(const std::string& path, std::uint64_t most);

class ReadAhead {
  public:
    // countAtStart: the positions the search reads at most.
    ReadAhead(const SearchList& list, std::size_t countAtStart, ReadAheadLimits limits = {},
              ReadAheadRequest request = requestFromKernel);

    // The search is about to read the entry at position. Asks for the
    // entries that now enter the window; never for one the search cannot
    // reach (past the count at its start or the list's current end).
    void at(std::size_t position);

  private:
    struct Asked {
        std::size_t position;
        std::uint64_t bytes;
    };

    const SearchList& list_;
    std::size_t countAtStart_;
    ReadAheadLimits limits_;
    ReadAheadRequest request_;
    std::size_t next_ = 0;        // the first position not yet looked at
    std::deque<Asked> asked_;     // at or after the current position
    std::uint64_t inWindow_ = 0;  // their bytes
};

}  // namespace kv
