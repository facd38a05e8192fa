#pragma once
// A line matches when the search string occurs in it after the letters a to z
// of both are upper-cased; every other byte compares exactly. An empty search
// string matches nothing.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/Kernel.h"

namespace re2 {
class RE2;
}

namespace kv {

class Matcher {
  public:
    // How find() looks: by the string's length, or always by Two-Way (so
    // that tests reach it with short strings).
    enum class Method { ByLength, TwoWay };

    Matcher(std::string_view needle, Kernel kernel, Method method = Method::ByLength);
    bool matches(std::string_view line) const;
    bool empty() const { return folded_.empty(); }
    // The first occurrence in [begin, end), or end. Lines never hold a CR
    // or an LF, so a string with one of them is found nowhere, and an
    // occurrence in a buffer of whole lines lies within one line. A 0x1A is
    // an ordinary byte: only lines of opened results can hold one (it ends a
    // data file). The time is linear in the range, whatever the string.
    const char* find(const char* begin, const char* end) const;
    std::size_t size() const { return folded_.size(); }

    // Every string is looked for with the vector pair test on its two
    // rarest bytes, which hands over to Two-Way when its candidates keep
    // failing late: a text of bytes the string is full of (a line of "a"
    // for "aaa...ab") gives Two-Way shifts of one byte, the pair test passes
    // it 32 bytes a step. Beyond this length the last few candidates of a
    // range are looked at by Two-Way too.
    static constexpr std::size_t kPairsUpTo = 4096;

  private:
    const char* findPairs(const char* begin, const char* end) const;
    const char* findTwoWay(const char* begin, const char* end) const;
    void prepareTwoWay();

    Kernel kernel_;
    Method method_;
    std::string folded_;
    bool never_ = false;  // holds a line end, which no line holds
    // Two bytes of the string, the rarest in text, compared sixteen
    // positions at a time; a letter compares with 0x20 set, so both cases.
    std::size_t at1_ = 0, at2_ = 0;
    unsigned char want1_ = 0, want2_ = 0, or1_ = 0, or2_ = 0;
    // Two-Way (Crochemore and Perrin) over the folded bytes: the critical
    // factorisation, the period, and for each byte the distance by which it
    // moves the window on when it is the window's last byte (0 for the
    // string's own last byte, folded).
    std::size_t split_ = 0;
    std::size_t period_ = 1;
    std::size_t memory_ = 0;  // bytes known to agree after a shift by the period
    std::array<std::size_t, 256> skip_{};
    // The same for the byte just after the window: how far the window must
    // move before it can cover that byte with one of its own.
    std::array<std::size_t, 256> next_{};
};

// How a step matches: all off is the rule above.
struct MatchOptions {
    bool matchCase = false;   // every byte exactly, letters included
    bool wholeWords = false;  // no word byte just before or just after
    bool regex = false;       // the string is an RE2 pattern
    bool any() const { return matchCase || wholeWords || regex; }
    bool operator==(const MatchOptions&) const = default;
    // "match case, whole words, regular expression": the options on, or empty.
    std::string text() const;
};

// The bytes of words for Whole words: ASCII letters, digits, "_" and every
// byte from 0x80 up (so that no part of a UTF-8 letter is a boundary).
bool isWordByte(unsigned char c);

// Whether a range's first byte begins its line and its last byte ends it: a
// piece of a long line may begin or end inside the line, and there the line
// has no word boundary.
struct LineEdges {
    bool start = true;
    bool end = true;
};

// The rule of one step: the string with its options. With no option it is
// the Matcher itself. Otherwise the line is decided by RE2 (linear in the
// line whatever the pattern), after the Matcher has found a literal every
// match must hold. Lines are whole lines or pieces of one; a match never
// spans a line end.
class LineMatcher {
  public:
    LineMatcher(std::string_view text, MatchOptions options, Kernel kernel);
    ~LineMatcher();
    LineMatcher(const LineMatcher&) = delete;
    LineMatcher& operator=(const LineMatcher&) = delete;

    // Empty when the pattern is valid; else what is wrong and where, for the
    // user. An invalid one matches nothing.
    const std::string& error() const { return error_; }
    bool matches(std::string_view line, LineEdges edges = {}) const;
    // A place in the first matching line of [begin, end), which holds whole
    // lines (or one piece of a line, with its edges), or end. Linear in the
    // range.
    const char* find(const char* begin, const char* end, LineEdges edges = {}) const;
    // Where the matches in one line lie, as (offset, length), for the
    // highlight; empty matches are left out. A piece of a line has its edges
    // as for matches().
    std::vector<std::pair<std::size_t, std::size_t>> spans(std::string_view line,
                                                           LineEdges edges = {}) const;
    // Bytes from the place find() gives known to lie in the line.
    std::size_t size() const { return re_ ? 0 : plain_.size(); }
    // Bytes a piece of a long line repeats of the piece before, so that a
    // match across the two is seen: the string less one byte, or a bound
    // for patterns.
    std::size_t overlap() const;
    static constexpr std::size_t kPatternOverlap = 4096;

  private:
    bool lineMatches(const char* begin, const char* end, LineEdges edges) const;
    // A string (no pattern) at its first occurrence in a line: the case and
    // the bytes either side checked directly, RE2 only when that work would
    // outgrow the line.
    bool stringAt(const char* start, const char* at, const char* lineEnd, LineEdges edges) const;
    const char* candidate(const char* begin, const char* end) const;

    Matcher plain_;
    MatchOptions options_;
    Kernel kernel_;
    std::unique_ptr<re2::RE2> re_;
    // Whole words inside a piece of a line: without the line's start (0),
    // its end (1), or both (2) as a boundary.
    std::array<std::unique_ptr<re2::RE2>, 3> inner_;
    // Literals one of which each match holds, looked for without regard to
    // the case of a to z; none: every line is tried.
    std::vector<std::unique_ptr<Matcher>> literals_;
    std::string text_;
    std::string error_;
};

}  // namespace kv
