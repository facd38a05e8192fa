#pragma once
// A line matches when the search string occurs in it after the letters a to z
// of both are upper-cased; every other byte compares exactly. An empty search
// string matches nothing.

#include <cstddef>
#include <string>
#include <string_view>

#include "search/Kernel.h"

namespace kv {

class Matcher {
  public:
    explicit Matcher(std::string_view needle, Kernel kernel = bestKernel());
    bool matches(std::string_view line) const;
    bool empty() const { return folded_.empty(); }
    // The first occurrence in [begin, end), or end. Lines never hold a CR,
    // an LF or a 0x1A, so a string with one of them is found nowhere, and an
    // occurrence in a buffer of whole lines lies within one line.
    const char* find(const char* begin, const char* end) const;
    std::size_t size() const { return folded_.size(); }

  private:
    const char* findShort(const char* begin, const char* end) const;
    bool equalAt(const char* p) const;

    Kernel kernel_;
    std::string folded_;
    bool never_ = false;  // holds a byte no line holds
    // Two bytes of the string, the rarest in text, compared sixteen
    // positions at a time; a letter compares with 0x20 set, so both cases.
    std::size_t at1_ = 0, at2_ = 0;
    unsigned char want1_ = 0, want2_ = 0, or1_ = 0, or2_ = 0;
};

}  // namespace kv
