// The file name masks of Add Folder: masks and a name separated by a NUL.
// The greedy matcher must agree with a plain table of every way to match.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lists/FolderScan.h"

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The bytes "?" takes at i, worked out apart from the matcher's own code:
// the lead byte's high one bits give the length of a sequence (two to
// four); it counts only when that many bytes follow the lead, each 10xxxxxx.
// Anything else is one byte.
std::size_t charLength(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned>(static_cast<unsigned char>(s[i]));
    std::size_t ones = 0;
    while (ones < 8 && ((lead << ones) & 0x80u) != 0) {
        ++ones;
    }
    if (ones < 2 || ones > 4 || s.size() - i < ones) {
        return 1;
    }
    const std::string_view tail = s.substr(i + 1, ones - 1);
    for (const char c : tail) {
        if ((static_cast<unsigned>(static_cast<unsigned char>(c)) >> 6) != 2u) {
            return 1;
        }
    }
    return ones;
}

// can[m][n]: mask from m matches name from n.
bool reference(std::string_view mask, std::string_view name) {
    const std::size_t M = mask.size();
    const std::size_t N = name.size();
    std::vector<std::vector<char>> can(M + 1, std::vector<char>(N + 1, 0));
    can[M][N] = 1;
    for (std::size_t m = M; m-- > 0;) {
        for (std::size_t n = N + 1; n-- > 0;) {
            bool ok = false;
            if (mask[m] == '*') {
                ok = can[m + 1][n] || (n < N && can[m][n + charLength(name, n)]);
            } else if (n < N && mask[m] == '?') {
                ok = can[m + 1][n + charLength(name, n)];
            } else if (n < N) {
                ok = upper(mask[m]) == upper(name[n]) && can[m + 1][n + 1];
            }
            can[m][n] = ok ? 1 : 0;
        }
    }
    return can[0][0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view masks = input.substr(0, nul);
    const std::string_view name =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    const std::vector<std::string> split = kv::splitMasks(masks);
    if (split.empty()) {
        std::abort();
    }
    for (const std::string& mask : split) {
        if (mask.size() <= 256 && name.size() <= 256 &&
            kv::maskMatches(mask, name) != reference(mask, name)) {
            std::abort();
        }
    }
    if (!kv::maskMatches("*", name)) {
        std::abort();
    }
    return 0;
}
