#include "MatchRule.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#if KV_VECTOR_KERNELS
#include <immintrin.h>
#endif
#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include "platform/Text.h"
#include "search/TextFile.h"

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
    // Fewer than sixteen candidates are left: a long string looks at them
    // by Two-Way, so that no byte is compared sixteen times over.
    if (m > kPairsUpTo) {
        return findTwoWay(p, end);
    }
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
    if (method_ == Method::TwoWay) {
        return findTwoWay(begin, end);
    }
    return findPairs(begin, end);
}

bool Matcher::matches(std::string_view line) const {
    const char* end = line.data() + line.size();
    return find(line.data(), end) != end;
}

std::string MatchOptions::text() const {
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (on) {
            out += out.empty() ? "" : ", ";
            out += name;
        }
    };
    add(matchCase, "match case");
    add(wholeWords, "whole words");
    add(regex, "regular expression");
    return out;
}

bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c >= 0x80;
}

namespace {

// What RE2 found wrong, in the program's words.
const char* patternFault(re2::RE2::ErrorCode code) {
    switch (code) {
        case re2::RE2::ErrorBadEscape:
            return "an unknown escape";
        case re2::RE2::ErrorBadCharClass:
            return "an unknown character class";
        case re2::RE2::ErrorBadCharRange:
            return "a character range out of order or an unknown class name";
        case re2::RE2::ErrorMissingBracket:
            return "a [ without its ]";
        case re2::RE2::ErrorMissingParen:
            return "a ( without its )";
        case re2::RE2::ErrorUnexpectedParen:
            return "a ) without its (";
        case re2::RE2::ErrorTrailingBackslash:
            return "a \\ at the end";
        case re2::RE2::ErrorRepeatArgument:
            return "a repetition of nothing";
        case re2::RE2::ErrorRepeatSize:
            return "a repetition count over 1000";
        case re2::RE2::ErrorRepeatOp:
            return "a repetition of a repetition";
        case re2::RE2::ErrorBadPerlOp:
            return "an unknown (? group";
        case re2::RE2::ErrorBadUTF8:
            return "bytes that are not UTF-8";
        case re2::RE2::ErrorBadNamedCapture:
            return "a bad group name";
        case re2::RE2::ErrorPatternTooLarge:
            return "more than a pattern may hold";
        default:
            return "a fault";
    }
}

// Where the parenthesis without its partner is: RE2 names only the whole
// pattern for these.
std::size_t strayParen(std::string_view pattern) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            ++i;
        } else if (pattern[i] == '[') {
            // A class: "]" first is a member; a "]" ends it.
            i += i + 1 < pattern.size() && pattern[i + 1] == '^' ? 2 : 1;
            i += i < pattern.size() && pattern[i] == ']' ? 1 : 0;
            while (i < pattern.size() && pattern[i] != ']') {
                i += pattern[i] == '\\' ? 2 : 1;
            }
        } else if (pattern[i] == '(') {
            open.push_back(i);
        } else if (pattern[i] == ')') {
            if (open.empty()) {
                return i;
            }
            open.pop_back();
        }
    }
    return open.empty() ? std::string_view::npos : open.back();
}

std::string patternError(std::string_view pattern, const re2::RE2& re) {
    // A long one shortened, never inside a UTF-8 character.
    std::size_t cut = std::min<std::size_t>(pattern.size(), 60);
    while (cut < pattern.size() && cut > 0 && isUtf8Continuation(pattern[cut])) {
        --cut;
    }
    std::string shown(pattern.substr(0, cut));
    if (cut < pattern.size()) {
        shown += "...";
    }
    std::string text =
        "The pattern \"" + shown + "\" is not valid: " + patternFault(re.error_code());
    const std::string& arg = re.error_arg();
    std::size_t at = arg.empty() ? std::string_view::npos : pattern.find(arg);
    switch (re.error_code()) {
        case re2::RE2::ErrorMissingParen:
        case re2::RE2::ErrorUnexpectedParen:
            at = strayParen(pattern);
            break;
        case re2::RE2::ErrorTrailingBackslash:
            at = pattern.size() - 1;
            break;
        case re2::RE2::ErrorPatternTooLarge:
            at = std::string_view::npos;
            break;
        default:
            break;
    }
    if (at != std::string_view::npos) {
        // Characters, not bytes: what the user counts in the box.
        const auto before =
            std::count_if(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char c) { return !isUtf8Continuation(c); });
        text += " at character " + std::to_string(before + 1);
    }
    return text + ". Nothing was searched.";
}

// The boundary of Whole words: a line's start or end, or a byte that is no
// word byte (only ASCII ones are, so the class is the same in both
// encodings).
constexpr std::string_view kNonWord =
    R"([\x{00}-\x{2f}\x{3a}-\x{40}\x{5b}-\x{5e}\x{60}\x{7b}-\x{7f}])";

// The string or pattern is the first group, for the highlight. Inside a
// piece of a long line its start or end is no boundary.
std::string withWords(const std::string& pattern, LineEdges edges = {}) {
    const std::string nonWord(kNonWord);
    return (edges.start ? "(?:^|" + nonWord + ")" : nonWord) + "(" + pattern + ")" +
           (edges.end ? "(?:$|" + nonWord + ")" : nonWord);
}

// The string as a pattern of its bytes; without Match case a letter is
// either case, and no other byte is folded.
std::string literalPattern(std::string_view text, bool matchCase) {
    std::string out;
    char hex[16];
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!matchCase && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            out += '[';
            out += static_cast<char>(c & ~0x20);
            out += static_cast<char>(c | 0x20);
            out += ']';
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += ch;
        } else {
            std::snprintf(hex, sizeof hex, "\\x{%02x}", c);
            out += hex;
        }
    }
    return out;
}

// Alternatives sharing a part at least this long are looked for by it.
constexpr std::size_t kSharedPartFrom = 3;

// The longest string that lies in every one of them.
std::string commonPart(const std::vector<std::string>& all) {
    std::string best;
    const std::string& first = all.front();
    for (std::size_t i = 0; i < first.size(); ++i) {
        for (std::size_t n = first.size() - i; n > best.size(); --n) {
            const std::string_view part(first.data() + i, n);
            if (std::all_of(all.begin(), all.end(),
                            [&](const std::string& s) { return s.find(part) != s.npos; })) {
                best.assign(part);
                break;
            }
        }
    }
    return best;
}

// The literals of a pattern one of which every match holds, from RE2's own
// prefilter: the fewest of its atoms without which nothing can match, or
// the part they share when they are many. Atoms are lower-cased, so the
// Matcher (a to z in either case) finds every line that holds one. Three
// runes fold or lower-case to ASCII letters (the Kelvin sign to k, the long
// s to s, the dotted capital I to i): where the pattern can match them, a
// line holding one of them is a candidate too.
std::vector<std::string> requiredLiterals(const std::string& pattern,
                                          const re2::RE2::Options& options, bool foldable) {
    if (std::any_of(pattern.begin(), pattern.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return {};
    }
    const bool escapes = pattern.find("\\x") != std::string::npos ||
                         pattern.find("\\p") != std::string::npos ||
                         pattern.find("\\P") != std::string::npos;
    re2::FilteredRE2 filter(1);
    int id = 0;
    if (filter.Add(pattern, options, &id) != re2::RE2::NoError) {
        return {};
    }
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    std::vector<int> present;
    std::vector<int> passed;
    filter.AllPotentials(present, &passed);
    if (!passed.empty()) {
        return {};  // the pattern can match without any of them
    }
    // Shorter atoms are given up first, so that the long ones are kept.
    std::vector<std::size_t> order(atoms.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return atoms[a].size() < atoms[b].size(); });
    std::vector<std::string> needed;
    for (const std::size_t i : order) {
        present.push_back(static_cast<int>(i));
        filter.AllPotentials(present, &passed);
        if (!passed.empty()) {
            present.pop_back();
            needed.push_back(atoms[i]);
        }
    }
    // RE2 lower-cases its atoms beyond ASCII too ("\x{c9}" gives "é"), and
    // the Matcher folds a to z only: such an atom would miss "É".
    if (std::any_of(needed.begin(), needed.end(), [](const std::string& n) {
            return std::any_of(n.begin(), n.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        })) {
        return {};
    }
    // Each literal is a pass over the bytes: alternatives that share a
    // part (need(le|ed), err(or|no)) are looked for by that part alone, in
    // one pass, and RE2 decides the few lines it finds that hold neither.
    if (needed.size() > 1) {
        std::string common = commonPart(needed);
        if (needed.size() > 3 || common.size() >= kSharedPartFrom) {
            needed.clear();
            if (common.empty()) {
                return {};
            }
            needed.push_back(std::move(common));
        }
    }
    auto holds = [&](char letter) {
        return std::any_of(needed.begin(), needed.end(),
                           [&](const std::string& n) { return n.find(letter) != n.npos; });
    };
    if ((foldable || escapes) && holds('k')) {
        needed.emplace_back("\xe2\x84\xaa");
    }
    if ((foldable || escapes) && holds('s')) {
        needed.emplace_back("\xc5\xbf");
    }
    if (escapes && holds('i')) {
        needed.emplace_back("\xc4\xb0");
    }
    return needed;
}

}  // namespace

LineMatcher::LineMatcher(std::string_view text, MatchOptions options, Kernel kernel)
    : plain_(options.any() ? std::string_view() : text, kernel),
      options_(options),
      kernel_(kernel) {
    if (!options.any() || text.empty()) {
        return;
    }
    re2::RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(std::int64_t{64} << 20);
    std::string pattern;
    std::string inner;  // before Whole words
    if (options.regex) {
        o.set_encoding(re2::RE2::Options::EncodingUTF8);
        o.set_case_sensitive(options.matchCase);
        pattern.assign(text);
        // The pattern alone first: wrapped, a stray ")" could close the group.
        if (options.wholeWords) {
            const re2::RE2 alone(pattern, o);
            if (!alone.ok()) {
                error_ = patternError(text, alone);
                return;
            }
        }
    } else {
        o.set_encoding(re2::RE2::Options::EncodingLatin1);
        pattern = literalPattern(text, options.matchCase);
    }
    if (options.wholeWords) {
        inner = pattern;
        pattern = withWords(pattern);
    }
    auto re = std::make_unique<re2::RE2>(pattern, o);
    if (!re->ok()) {
        error_ = patternError(text, *re);
        return;
    }
    re_ = std::move(re);
    if (options.wholeWords) {
        const LineEdges edges[] = {{false, true}, {true, false}, {false, false}};
        for (std::size_t i = 0; i < inner_.size(); ++i) {
            inner_[i] = std::make_unique<re2::RE2>(withWords(inner, edges[i]), o);
        }
    }
    std::vector<std::string> literals;
    if (options.regex) {
        const bool foldable = !options.matchCase || pattern.find("(?") != std::string::npos;
        literals = requiredLiterals(pattern, o, foldable);
    } else {
        // A string with a line end in it finds nothing, as the Matcher knows.
        text_.assign(text);
        literals.emplace_back(text);
    }
    for (const std::string& l : literals) {
        literals_.push_back(std::make_unique<Matcher>(l, kernel));
    }
}

LineMatcher::~LineMatcher() = default;

std::size_t LineMatcher::overlap() const {
    if (!re_) {
        return plain_.size() > 0 ? plain_.size() - 1 : 0;
    }
    // A literal string and the byte before it for Whole words: an
    // occurrence at the very start of a piece was decided in the one before.
    return options_.regex ? kPatternOverlap : literals_.front()->size() + 1;
}

namespace {

// The bytes of a piece of a line with its edge bytes repeated outside it
// where the line goes on: RE2 reads "^", "$", "\A", "\z" and "\b" from the
// text around the range it matches, and there none of them must hold. A
// match next to such an edge lies inside the overlap of the neighbouring
// piece and is seen there.
std::string withEdgeBytes(const char* begin, std::size_t size, LineEdges edges) {
    std::string context;
    context.reserve(size + 2);
    if (!edges.start) {
        context.push_back(*begin);
    }
    context.append(begin, size);
    if (!edges.end) {
        context.push_back(begin[size - 1]);
    }
    return context;
}

}  // namespace

bool LineMatcher::lineMatches(const char* begin, const char* end, LineEdges edges) const {
    const re2::RE2* re = re_.get();
    const auto size = static_cast<std::size_t>(end - begin);
    if (options_.wholeWords && !(edges.start && edges.end)) {
        re = inner_[edges.start ? 1 : edges.end ? 0 : 2].get();
    } else if (options_.regex && !(edges.start && edges.end) && size > 0) {
        const std::string context = withEdgeBytes(begin, size, edges);
        const std::size_t from = edges.start ? 0 : 1;
        return re->Match(context, from, from + size, re2::RE2::UNANCHORED, nullptr, 0);
    }
    return re2::RE2::PartialMatch(re2::StringPiece(begin, size), *re);
}

// The first place in [begin, end) where one of the literals starts, or end:
// each is looked for only up to the best place so far, so that bytes are
// passed once however often this is called.
const char* LineMatcher::candidate(const char* begin, const char* end) const {
    const char* best = end;
    for (const auto& l : literals_) {
        const char* to =
            end - best > static_cast<std::ptrdiff_t>(l->size()) ? best + l->size() : end;
        const char* at = l->find(begin, to);
        if (at != to && at < best) {
            best = at;
        }
    }
    return best;
}

const char* LineMatcher::find(const char* begin, const char* end, LineEdges edges) const {
    if (!re_) {
        return error_.empty() ? plain_.find(begin, end) : end;
    }
    const char* p = begin;
    while (p < end) {
        const char* at = literals_.empty() ? p : candidate(p, end);
        if (at == end) {
            return end;
        }
        const char* start = lineStartBefore(p, at, kernel_);
        const char* lineEnd = findLineEnd(at, end, kernel_);
        // Only the range's own first and last bytes may lie inside a line.
        const LineEdges here{.start = edges.start || start != begin,
                             .end = edges.end || lineEnd != end};
        if (options_.regex || literals_.empty() ? lineMatches(start, lineEnd, here)
                                                : stringAt(start, at, lineEnd, here)) {
            return start;
        }
        p = lineEnd < end ? pastLineEnd(lineEnd, end) : end;
    }
    return end;
}

bool LineMatcher::stringAt(const char* start, const char* at, const char* lineEnd,
                           LineEdges edges) const {
    const Matcher& m = *literals_.front();
    const std::size_t n = m.size();
    // Each try costs the string's length at most; a string that keeps
    // occurring where it does not count ("aa" in "aaaa...") is left to RE2.
    std::size_t budget = 2 * static_cast<std::size_t>(lineEnd - start) + 64;
    for (const char* p = at; p != lineEnd; p = m.find(p + 1, lineEnd)) {
        const bool exact = !options_.matchCase || std::memcmp(p, text_.data(), n) == 0;
        const bool whole =
            !options_.wholeWords ||
            ((p == start ? edges.start : !isWordByte(static_cast<unsigned char>(p[-1]))) &&
             (p + n == lineEnd ? edges.end : !isWordByte(static_cast<unsigned char>(p[n]))));
        if (exact && whole) {
            return true;
        }
        if (budget < n) {
            return lineMatches(start, lineEnd, edges);
        }
        budget -= n;
    }
    return false;
}

bool LineMatcher::matches(std::string_view line, LineEdges edges) const {
    const char* end = line.data() + line.size();
    if (re_ && literals_.empty()) {
        // An empty line too: a pattern may match it.
        return lineMatches(line.data(), end, edges);
    }
    return find(line.data(), end, edges) != end;
}

std::vector<std::pair<std::size_t, std::size_t>> LineMatcher::spans(std::string_view line,
                                                                    LineEdges edges) const {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    const char* begin = line.data();
    const char* end = begin + line.size();
    if (!re_) {
        if (!error_.empty() || plain_.empty()) {
            return found;
        }
        for (const char* p = plain_.find(begin, end); p != end;
             p = plain_.find(p + plain_.size(), end)) {
            found.emplace_back(static_cast<std::size_t>(p - begin), plain_.size());
        }
        return found;
    }
    // With Whole words the match holds the bytes either side: the next try
    // starts after the word, so that the byte after it can begin the next.
    const int group = options_.wholeWords ? 1 : 0;
    re2::StringPiece m[2];
    // A piece of a line is matched inside its edge bytes, as in lineMatches().
    std::string context;
    std::size_t offset = 0;
    re2::StringPiece text(begin, line.size());
    if (!(edges.start && edges.end) && !line.empty()) {
        context = withEdgeBytes(begin, line.size(), edges);
        offset = edges.start ? 0 : 1;
        text = context;
    }
    const std::size_t limit = offset + line.size();
    std::size_t from = offset;
    while (from <= limit && re_->Match(text, from, limit, re2::RE2::UNANCHORED, m, group + 1)) {
        const re2::StringPiece& hit = m[group];
        const auto at = static_cast<std::size_t>(hit.data() - text.data());
        if (!hit.empty()) {
            found.emplace_back(at - offset, hit.size());
        }
        from = hit.empty() ? std::max(from, at) + 1 : at + hit.size();
    }
    return found;
}

}  // namespace kv
