// The most one core can read: every file of a list read() in turn into one
// buffer and nothing else done with the bytes, the files already in the page
// cache. The buffer at a page's start, and 16 bytes into a page as a plain
// malloc gives it, for the copy's sake.
//
//   read-limit FILELIST [ROUNDS]   FILELIST: one path a line
//
// Prints per placement the median bytes per second over the rounds.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Median.h"

using kvbench::median;

namespace {

constexpr std::size_t kBuffer = 256 * 1024;
constexpr std::size_t kPage = 4096;

// The bytes read from every file, or 0 when one could not be read.
std::uint64_t readAllOnce(const std::vector<std::string>& paths, char* buf) {
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buf, kBuffer);
            if (n <= 0) {
                break;
            }
            total += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: read-limit FILELIST [ROUNDS]\n", stderr);
        return 2;
    }
    std::vector<std::string> paths;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) {
            paths.push_back(line);
        }
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    void* block = std::aligned_alloc(kPage, kBuffer + kPage);
    if (block == nullptr) {
        return 2;
    }
    char* const base = static_cast<char*>(block);
    // Once to have every file cached.
    const std::uint64_t bytes = readAllOnce(paths, base);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{16}}) {
        std::vector<double> speeds;
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t n = readAllOnce(paths, base + offset);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            speeds.push_back(static_cast<double>(n) / s);
        }
        std::printf(
            "read() into a buffer %zu bytes into a page: %.2f GB/s (%llu bytes, %zu files)\n",
            offset, median(speeds) / 1e9, static_cast<unsigned long long>(bytes), paths.size());
    }
    std::free(block);
    return 0;
}
