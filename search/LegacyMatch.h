#pragma once
// Legacy 8-bit text found as it is shown: the views show a line that is not
// valid UTF-8 in a legacy encoding (windows-1252 unless [Search]
// LegacyEncoding names another), so a string with characters outside ASCII
// is also looked for in that encoding's form, in such lines only. The letters
// a to z still match without regard to case; every other byte exactly.
//
//   kv::TextFinder finder("café", {}, "windows-1252", kernel);
//   finder.matches("caf\xE9");        // true: the line is no UTF-8
//   finder.matches("caf\xC3\xA9");    // true: the string itself
//   finder.matches("caf\xE9 \xC3\xA9"); // true, by the UTF-8 form

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/Kernel.h"
#include "search/MatchRule.h"

namespace kv {

inline constexpr std::string_view kDefaultLegacyEncoding = "windows-1252";

// The form of a UTF-8 string in the encoding, through the C library's iconv.
// Empty when the string is ASCII (its form would be itself), is no valid
// UTF-8, when the encoding is empty or unknown, or when a character of the
// string has no form in it.
std::string legacyForm(std::string_view utf8, const std::string& encoding);

// The rule of a step, and where the string has one, its legacy form under
// the same options (Match case, Whole words). A regular expression is only
// matched as typed: its non-ASCII bytes may lie in classes, ranges or
// escapes that have no sound 8-bit form.
class TextFinder {
  public:
    TextFinder(std::string_view text, MatchOptions options, const std::string& legacyEncoding,
               Kernel kernel);

    // As LineMatcher's: the pattern's fault, empty when it is valid.
    const std::string& error() const { return utf8_.error(); }
    // A place in the first line of [begin, end) that matches: by the string
    // anywhere, by its legacy form only in a line that is not valid UTF-8.
    // As LineMatcher::find, for whole lines or one piece of a line.
    const char* find(const char* begin, const char* end, LineEdges edges = {}) const;
    bool matches(std::string_view line, LineEdges edges = {}) const;
    // Where the matches of either form lie in a line, in order, for the
    // highlight.
    std::vector<std::pair<std::size_t, std::size_t>> spans(std::string_view line,
                                                           LineEdges edges = {}) const;
    // Bytes from the place find() gives known to lie in its line.
    std::size_t size() const;
    // Bytes a long line's next piece repeats: enough for either form.
    std::size_t overlap() const;
    bool hasLegacyForm() const { return legacy_ != nullptr; }

  private:
    // The line (or piece of one) is not UTF-8; a piece's cut edges may split
    // a character, which does not count.
    static bool legacyLine(const char* begin, const char* end, LineEdges edges);

    LineMatcher utf8_;
    std::unique_ptr<LineMatcher> legacy_;
    Kernel kernel_;
};

}  // namespace kv
