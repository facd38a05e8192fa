#include "MatchRule.h"

#include <algorithm>
#include <array>
#include <cstring>

#if KV_VECTOR_KERNELS
#include <immintrin.h>
#endif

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

bool isLetter(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

// How common a folded byte is in text, higher is more common: letters by
// their frequency in English, blanks and punctuation above them, other bytes
// rare.
int commonness(unsigned char c) {
    static constexpr std::string_view kByFrequency = "ZQXJKVBPYGFWMUCLDRHSNIOATE";
    if (isLetter(c)) {
        return 10 + static_cast<int>(kByFrequency.find(static_cast<char>(c)));
    }
    if (c == ' ') {
        return 40;
    }
    if (c >= 0x21 && c < 0x7F) {
        return 5;
    }
    return 0;
}

#if KV_VECTOR_KERNELS
// Sixteen bytes folded: the letters a to z less 0x20. Bytes from 0x80 are
// negative as signed bytes, so they stay as they are.
__m128i fold16(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    return _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
}
#endif

// Where the folded bytes of h and the string n first differ at or after k,
// before m; m when they agree.
std::size_t agreeUp(const unsigned char* h, const unsigned char* n, std::size_t k, std::size_t m) {
    // Most tries fail at once: the first bytes one by one.
    for (const std::size_t first = std::min(m, k + 4); k < first; ++k) {
        if (n[k] != kFold[h[k]]) {
            return k;
        }
    }
#if KV_VECTOR_KERNELS
    for (; m - k >= 16; k += 16) {
        const __m128i same =
            _mm_cmpeq_epi8(fold16(h + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + k)));
        if (const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu) {
            return k + static_cast<std::size_t>(__builtin_ctz(differ));
        }
    }
#endif
    while (k < m && n[k] == kFold[h[k]]) {
        ++k;
    }
    return k;
}

// Going down from k to floor: just past the highest byte below k where they
// differ; floor when they agree.
std::size_t agreeDown(const unsigned char* h, const unsigned char* n, std::size_t k,
                      std::size_t floor) {
    if (k <= floor) {
        return k;  // nothing left to compare (a right half that starts at 0)
    }
    for (const std::size_t first = k - std::min(k - floor, std::size_t{4}); k > first; --k) {
        if (n[k - 1] != kFold[h[k - 1]]) {
            return k;
        }
    }
#if KV_VECTOR_KERNELS
    for (; k - floor >= 16; k -= 16) {
        const __m128i same = _mm_cmpeq_epi8(
            fold16(h + k - 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + k - 16)));
        if (const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu) {
            return k - 16 + static_cast<std::size_t>(32 - __builtin_clz(differ));
        }
    }
#endif
    while (k > floor && n[k - 1] == kFold[h[k - 1]]) {
        --k;
    }
    return k;
}

// How many leading bytes of the string agree with p; the size of the string
// when it is there.
std::size_t agreeing(const char* p, std::string_view folded) {
    return agreeUp(reinterpret_cast<const unsigned char*>(p),
                   reinterpret_cast<const unsigned char*>(folded.data()), 0, folded.size());
}

// Tells whether the string is at a candidate of the pair test. A text can
// make nearly every position a candidate that fails late (the string
// "ZQZQ...ZQE" in a line of "ZQZQ..."); once the bytes compared in vain
// outweigh the bytes passed, the search goes on by Two-Way, so that it stays
// linear.
struct Verifier {
    static constexpr std::size_t kSlack = 4096;
    std::string_view folded;
    const char* from;
    std::size_t vain = 0;
    bool handOver = false;

    // k: how many leading bytes agree at p.
    bool agreed(const char* p, std::size_t k) {
        if (k == folded.size()) {
            return true;
        }
        vain += k + 1;
        handOver = vain > static_cast<std::size_t>(p - from) + kSlack;
        return false;
    }
    bool at(const char* p) { return agreed(p, agreeing(p, folded)); }
};

#if KV_VECTOR_KERNELS
// agreeing() 32 bytes a step, for the AVX2 loop: no SSE code runs between
// its AVX2 instructions, which would cost a change of state each time.
__attribute__((target("avx2"))) std::size_t agreeing32(const char* p, std::string_view folded) {
    const auto* h = reinterpret_cast<const unsigned char*>(p);
    const auto* n = reinterpret_cast<const unsigned char*>(folded.data());
    const std::size_t m = folded.size();
    std::size_t k = 0;
    for (const std::size_t first = m < 4 ? m : 4; k < first; ++k) {
        if (n[k] != kFold[h[k]]) {
            return k;
        }
    }
    for (; m - k >= 32; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + k));
        const __m256i lower = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('a' - 1)),
                                               _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), v));
        const __m256i folded32 =
            _mm256_sub_epi8(v, _mm256_and_si256(lower, _mm256_set1_epi8(0x20)));
        const __m256i same = _mm256_cmpeq_epi8(
            folded32, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + k)));
        if (const auto differ = ~static_cast<unsigned>(_mm256_movemask_epi8(same))) {
            return k + static_cast<std::size_t>(__builtin_ctz(differ));
        }
    }
    while (k < m && n[k] == kFold[h[k]]) {
        ++k;
    }
    return k;
}

struct PairProbe {
    std::string_view folded;
    std::size_t size;
    std::size_t at1, at2;
    unsigned char want1, want2, or1, or2;
};

// The pair test 32 positions a step. Returns the occurrence, or nullptr with
// p left where the step stopped (at the candidate, when the verifier hands
// over).
__attribute__((target("avx2"))) const char* findPairs32(const PairProbe& q, const char*& p,
                                                        const char* end, Verifier& v) {
    const __m256i w1 = _mm256_set1_epi8(static_cast<char>(q.want1));
    const __m256i w2 = _mm256_set1_epi8(static_cast<char>(q.want2));
    const __m256i o1 = _mm256_set1_epi8(static_cast<char>(q.or1));
    const __m256i o2 = _mm256_set1_epi8(static_cast<char>(q.or2));
    const auto span = static_cast<std::ptrdiff_t>(q.size - 1 + 32);
    for (; end - p >= span; p += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q.at1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q.at2));
        auto hits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, o1), w1),
                                                  _mm256_cmpeq_epi8(_mm256_or_si256(b, o2), w2))));
        while (hits != 0) {
            const char* candidate = p + __builtin_ctz(hits);
            if (v.agreed(candidate, agreeing32(candidate, q.folded))) {
                return candidate;
            }
            if (v.handOver) {
                p = candidate;
                return nullptr;
            }
            hits &= hits - 1;
        }
    }
    return nullptr;
}
#endif

}  // namespace

Matcher::Matcher(std::string_view needle, Kernel kernel, Method method)
    : kernel_(kernel), method_(method) {
    folded_.reserve(needle.size());
    for (char c : needle) {
        const auto b = static_cast<unsigned char>(c);
        never_ = never_ || b == 0x0D || b == 0x0A;
        folded_.push_back(static_cast<char>(kFold[b]));
    }
    const std::size_t m = folded_.size();
    if (m < 2) {
        return;
    }
    prepareTwoWay();
    auto rank = [&](std::size_t i) { return commonness(static_cast<unsigned char>(folded_[i])); };
    at1_ = 0;
    for (std::size_t i = 1; i < m; ++i) {
        if (rank(i) < rank(at1_)) {
            at1_ = i;
        }
    }
    at2_ = at1_ == 0 ? 1 : 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (i != at1_ && folded_[i] != folded_[at1_] && rank(i) < rank(at2_)) {
            at2_ = i;
        }
    }
    auto setUp = [&](std::size_t at, unsigned char& want, unsigned char& orMask) {
        const auto c = static_cast<unsigned char>(folded_[at]);
        orMask = isLetter(c) ? 0x20 : 0x00;
        want = static_cast<unsigned char>(c | orMask);
    };
    setUp(at1_, want1_, or1_);
    setUp(at2_, want2_, or2_);
}

void Matcher::prepareTwoWay() {
    const auto* n = reinterpret_cast<const unsigned char*>(folded_.data());
    const std::size_t m = folded_.size();
    std::array<std::size_t, 256> lastAt{};  // 1 + the last place of the byte; 0: absent
    for (std::size_t i = 0; i < m; ++i) {
        lastAt[n[i]] = i + 1;
    }
    for (std::size_t c = 0; c < 256; ++c) {
        skip_[c] = m - lastAt[kFold[c]];
        next_[c] = m + 1 - lastAt[kFold[c]];
    }
    // The maximal suffix by one order of the bytes and by the other; the
    // later of the two starts the right half, its period goes with it.
    auto maximalSuffix = [&](bool reversed, std::size_t& period) {
        std::size_t ip = static_cast<std::size_t>(-1);  // wraps: the suffix before the first byte
        std::size_t jp = 0;
        std::size_t k = 1;
        period = 1;
        while (jp + k < m) {
            const unsigned char a = n[ip + k];
            const unsigned char b = n[jp + k];
            if (a == b) {
                if (k == period) {
                    jp += period;
                    k = 1;
                } else {
                    ++k;
                }
            } else if (reversed ? a < b : a > b) {
                jp += k;
                k = 1;
                period = jp - ip;
            } else {
                ip = jp++;
                k = period = 1;
            }
        }
        return ip;
    };
    std::size_t p1 = 1;
    std::size_t p2 = 1;
    const std::size_t s1 = maximalSuffix(false, p1);
    const std::size_t s2 = maximalSuffix(true, p2);
    split_ = s2 + 1 > s1 + 1 ? s2 : s1;
    period_ = s2 + 1 > s1 + 1 ? p2 : p1;
    if (std::memcmp(n, n + period_, split_ + 1) != 0) {
        // Not periodic: no memory; any shift up to the larger half is safe.
        memory_ = 0;
        period_ = std::max(split_, m - split_ - 1) + 1;
    } else {
        memory_ = m - period_;
    }
}

const char* Matcher::findTwoWay(const char* begin, const char* end) const {
    const auto* n = reinterpret_cast<const unsigned char*>(folded_.data());
    const auto* h = reinterpret_cast<const unsigned char*>(begin);
    const std::size_t m = folded_.size();
    const auto size = static_cast<std::size_t>(end - begin);
    const std::size_t right = split_ + 1;
    std::size_t pos = 0;
    std::size_t mem = 0;  // bytes at the window's start known to agree
    while (pos + m <= size) {
        const unsigned char* w = h + pos;
        // The last byte first: a byte the string does not end in moves the
        // window on to its last place in the string.
        std::size_t k = skip_[w[m - 1]];
        if (k != 0) {
            pos += std::max(k, mem);
            mem = 0;
            while (pos + m <= size && (k = skip_[h[pos + m - 1]]) != 0) {
                pos += k;
            }
            continue;
        }
        // Most tries fail at the first byte of the right half.
        k = std::max(right, mem);
        k = k < m && n[k] != kFold[w[k]] ? k : agreeUp(w, n, k, m);
        if (k < m) {
            // The byte after the window must find its place in the string
            // too: the larger of the two shifts.
            pos += pos + m < size ? std::max(k - split_, next_[w[m]]) : k - split_;
            mem = 0;
            continue;
        }
        if (agreeDown(w, n, right, mem) <= mem) {
            return begin + pos;
        }
        pos += period_;
        mem = memory_;
    }
    return end;
}

const char* Matcher::findPairs(const char* begin, const char* end) const {
    const std::size_t m = folded_.size();
    Verifier v{.folded = folded_, .from = begin};
    const char* p = begin;
#if KV_VECTOR_KERNELS
    // The AVX-512 processors run the 32-byte pair test: it hands over to
    // Two-Way and verifies in its own instruction set.
    if (kernel_ >= Kernel::Avx2) {
        const PairProbe probe{folded_, m, at1_, at2_, want1_, want2_, or1_, or2_};
        if (const char* hit = findPairs32(probe, p, end, v)) {
            return hit;
        }
        if (v.handOver) {
            return findTwoWay(p, end);
        }
    }
    const __m128i w1 = _mm_set1_epi8(static_cast<char>(want1_));
    const __m128i w2 = _mm_set1_epi8(static_cast<char>(want2_));
    const __m128i o1 = _mm_set1_epi8(static_cast<char>(or1_));
    const __m128i o2 = _mm_set1_epi8(static_cast<char>(or2_));
    // Candidates start at p .. p+15; every byte they need lies before end.
    const auto span = static_cast<std::ptrdiff_t>(m - 1 + 16);
    for (; end - p >= span; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at1_));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at2_));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(a, o1), w1), _mm_cmpeq_epi8(_mm_or_si128(b, o2), w2))));
        while (hits != 0) {
            const char* candidate = p + __builtin_ctz(hits);
            if (v.at(candidate)) {
                return candidate;
            }
            if (v.handOver) {
                return findTwoWay(candidate, end);
            }
            hits &= hits - 1;
        }
    }
#else
    // The pair test a byte at a time.
    for (; end - p >= static_cast<std::ptrdiff_t>(m); ++p) {
        if ((static_cast<unsigned char>(p[at1_]) | or1_) != want1_ ||
            (static_cast<unsigned char>(p[at2_]) | or2_) != want2_) {
            continue;
        }
        if (v.at(p)) {
            return p;
        }
        if (v.handOver) {
            return findTwoWay(p, end);
        }
    }
#endif
    // Fewer than sixteen candidates are left.
    for (; end - p >= static_cast<std::ptrdiff_t>(m); ++p) {
        if (agreeing(p, folded_) == m) {
            return p;
        }
    }
    return end;
}

const char* Matcher::find(const char* begin, const char* end) const {
    const std::size_t m = folded_.size();
    if (m == 0 || never_ || end - begin < static_cast<std::ptrdiff_t>(m)) {
        return end;
    }
    if (m == 1) {
        const auto c = static_cast<unsigned char>(folded_[0]);
        if (!isLetter(c)) {
            const void* p = std::memchr(begin, c, static_cast<std::size_t>(end - begin));
            return p != nullptr ? static_cast<const char*>(p) : end;
        }
        const char* p = begin;
#if KV_VECTOR_KERNELS
        const __m128i want = _mm_set1_epi8(static_cast<char>(c | 0x20));
        const __m128i lower = _mm_set1_epi8(0x20);
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, lower), want));
            if (hit != 0) {
                return p + __builtin_ctz(static_cast<unsigned>(hit));
            }
        }
#endif
        for (; p < end; ++p) {
            if (kFold[static_cast<unsigned char>(*p)] == c) {
                return p;
            }
        }
        return end;
    }
    if (m > kPairsUpTo || method_ == Method::TwoWay) {
        return findTwoWay(begin, end);
    }
    return findPairs(begin, end);
}

bool Matcher::matches(std::string_view line) const {
    const char* end = line.data() + line.size();
    return find(line.data(), end) != end;
}

}  // namespace kv
