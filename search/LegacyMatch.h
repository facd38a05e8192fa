#pragma once
// Legacy 8-bit text found as it is shown: the views show a line that is not
// valid UTF-8 in a legacy encoding (windows-1252 unless [Search]
// LegacyEncoding names another), so a string with characters outside ASCII
// is also looked for in that encoding's form, in such lines only. The letters
// a to z still match without regard to case; every other byte exactly.
//
//   kv::TextFinder finder("café", "windows-1252");
//   finder.matches("caf\xE9");        // true: the line is no UTF-8
//   finder.matches("caf\xC3\xA9");    // true: the string itself
//   finder.matches("caf\xE9 \xC3\xA9"); // true, by the UTF-8 form

#include <memory>
#include <string>
#include <string_view>

#include "search/Kernel.h"
#include "search/MatchRule.h"

namespace kv {

inline constexpr std::string_view kDefaultLegacyEncoding = "windows-1252";

// The form of a UTF-8 string in the encoding, through the C library's iconv.
// Empty when the string is ASCII (its form would be itself), is no valid
// UTF-8, when the encoding is empty or unknown, or when a character of the
// string has no form in it.
std::string legacyForm(std::string_view utf8, const std::string& encoding);

// Valid UTF-8: no stray continuation byte, no sequence cut short, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The match rule for a string and, where it has one, its legacy form.
class TextFinder {
  public:
    TextFinder(std::string_view needle, const std::string& legacyEncoding,
               Kernel kernel = bestKernel());

    struct Found {
        const char* at;      // end when nothing was found
        std::size_t length;  // of what was found there
    };
    // The first occurrence in [begin, end), a buffer of whole lines (or one
    // piece of a long line): the string anywhere, its legacy form only in a
    // line that is not valid UTF-8.
    Found next(const char* begin, const char* end) const;
    const char* find(const char* begin, const char* end) const { return next(begin, end).at; }
    bool matches(std::string_view line) const;

    bool empty() const { return utf8_.empty(); }
    // The shorter of the two forms: no line end lies within that many
    // bytes of an occurrence.
    std::size_t size() const;
    // The longer: the bytes a long line's next piece must repeat.
    std::size_t longest() const;
    bool hasLegacyForm() const { return legacy_ != nullptr; }

  private:
    Matcher utf8_;
    std::unique_ptr<Matcher> legacy_;
};

}  // namespace kv
