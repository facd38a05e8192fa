#include "MatchRule.h"

namespace kv {

namespace {

constexpr std::array<unsigned char, 256> makeFold() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
        t[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
    }
    return t;
}

constexpr std::array<unsigned char, 256> kFold = makeFold();

}  // namespace

Matcher::Matcher(std::string_view needle) {
    folded_.reserve(needle.size());
    for (char c : needle) {
        folded_.push_back(static_cast<char>(kFold[static_cast<unsigned char>(c)]));
    }
    const std::size_t m = folded_.size();
    skip_.fill(static_cast<unsigned>(m == 0 ? 1 : m));
    for (std::size_t k = 0; k + 1 < m; ++k) {
        skip_[static_cast<unsigned char>(folded_[k])] = static_cast<unsigned>(m - 1 - k);
    }
}

bool Matcher::matches(std::string_view line) const {
    const std::size_t m = folded_.size();
    const std::size_t n = line.size();
    if (m == 0 || n < m) {
        return false;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(line.data());
    const auto* nd = reinterpret_cast<const unsigned char*>(folded_.data());
    const unsigned char last = nd[m - 1];
    for (std::size_t i = 0; i <= n - m;) {
        const unsigned char c = kFold[h[i + m - 1]];
        if (c == last) {
            std::size_t k = 0;
            while (k + 1 < m && kFold[h[i + k]] == nd[k]) {
                ++k;
            }
            if (k + 1 >= m) {
                return true;
            }
        }
        i += skip_[c];
    }
    return false;
}

}  // namespace kv
