#pragma once
// A line matches when the search string occurs in it after the letters a to z
// of both are upper-cased; every other byte compares exactly. An empty search
// string matches nothing.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "search/Kernel.h"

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

    // Strings up to this length are looked for with the vector pair test
    // (which hands over to Two-Way when its candidates keep failing late);
    // longer ones by Two-Way, whose shifts then outrun the vector test.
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

}  // namespace kv
