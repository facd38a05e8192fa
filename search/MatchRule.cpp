#include "MatchRule.h"

#include <array>
#include <cstring>

#include <immintrin.h>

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

bool equalFolded(const char* p, std::string_view folded) {
    const auto* h = reinterpret_cast<const unsigned char*>(p);
    for (std::size_t k = 0; k < folded.size(); ++k) {
        if (kFold[h[k]] != static_cast<unsigned char>(folded[k])) {
            return false;
        }
    }
    return true;
}

struct PairProbe {
    std::string_view folded;
    std::size_t at1, at2;
    unsigned char want1, want2, or1, or2;
};

// The pair test 32 positions a step; p is left where the step stopped.
__attribute__((target("avx2"))) const char* findPairs32(const PairProbe& q, const char*& p,
                                                        const char* end) {
    const __m256i w1 = _mm256_set1_epi8(static_cast<char>(q.want1));
    const __m256i w2 = _mm256_set1_epi8(static_cast<char>(q.want2));
    const __m256i o1 = _mm256_set1_epi8(static_cast<char>(q.or1));
    const __m256i o2 = _mm256_set1_epi8(static_cast<char>(q.or2));
    const auto span = static_cast<std::ptrdiff_t>(q.folded.size() - 1 + 32);
    for (; end - p >= span; p += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q.at1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q.at2));
        auto hits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, o1), w1),
                                                  _mm256_cmpeq_epi8(_mm256_or_si256(b, o2), w2))));
        while (hits != 0) {
            const char* candidate = p + __builtin_ctz(hits);
            if (equalFolded(candidate, q.folded)) {
                return candidate;
            }
            hits &= hits - 1;
        }
    }
    return nullptr;
}

// The same, 64 positions a step, with AVX-512 BW.
__attribute__((target("avx512bw"))) const char* findPairs64(const PairProbe& q, const char*& p,
                                                            const char* end) {
    const __m512i w1 = _mm512_set1_epi8(static_cast<char>(q.want1));
    const __m512i w2 = _mm512_set1_epi8(static_cast<char>(q.want2));
    const __m512i o1 = _mm512_set1_epi8(static_cast<char>(q.or1));
    const __m512i o2 = _mm512_set1_epi8(static_cast<char>(q.or2));
    const auto span = static_cast<std::ptrdiff_t>(q.folded.size() - 1 + 64);
    for (; end - p >= span; p += 64) {
        const __m512i a = _mm512_loadu_si512(p + q.at1);
        const __m512i b = _mm512_loadu_si512(p + q.at2);
        __mmask64 hits = _mm512_cmpeq_epi8_mask(_mm512_or_si512(a, o1), w1) &
                         _mm512_cmpeq_epi8_mask(_mm512_or_si512(b, o2), w2);
        while (hits != 0) {
            const char* candidate = p + __builtin_ctzll(hits);
            if (equalFolded(candidate, q.folded)) {
                return candidate;
            }
            hits &= hits - 1;
        }
    }
    return nullptr;
}

}  // namespace

Matcher::Matcher(std::string_view needle, Kernel kernel) : kernel_(kernel) {
    folded_.reserve(needle.size());
    for (char c : needle) {
        const auto b = static_cast<unsigned char>(c);
        never_ = never_ || b == 0x0D || b == 0x0A || b == 0x1A;
        folded_.push_back(static_cast<char>(kFold[b]));
    }
    const std::size_t m = folded_.size();
    if (m < 2) {
        return;
    }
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

bool Matcher::equalAt(const char* p) const {
    return equalFolded(p, folded_);
}

const char* Matcher::findShort(const char* begin, const char* end) const {
    const std::size_t m = folded_.size();
    for (const char* p = begin; end - p >= static_cast<std::ptrdiff_t>(m); ++p) {
        if (equalAt(p)) {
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
        const __m128i want = _mm_set1_epi8(static_cast<char>(c | 0x20));
        const __m128i lower = _mm_set1_epi8(0x20);
        const char* p = begin;
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, lower), want));
            if (hit != 0) {
                return p + __builtin_ctz(static_cast<unsigned>(hit));
            }
        }
        return findShort(p, end);
    }
    const char* p = begin;
    // The widest steps first; what is left for them goes to the narrower ones.
    if (kernel_ != Kernel::Sse2) {
        const PairProbe probe{folded_, at1_, at2_, want1_, want2_, or1_, or2_};
        if (kernel_ == Kernel::Avx512) {
            if (const char* hit = findPairs64(probe, p, end)) {
                return hit;
            }
        }
        if (const char* hit = findPairs32(probe, p, end)) {
            return hit;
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
            if (equalAt(candidate)) {
                return candidate;
            }
            hits &= hits - 1;
        }
    }
    return findShort(p, end);
}

bool Matcher::matches(std::string_view line) const {
    const char* end = line.data() + line.size();
    return find(line.data(), end) != end;
}

}  // namespace kv
