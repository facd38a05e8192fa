#pragma once
// A line matches when the search string occurs in it after the letters a to z
// of both are upper-cased; every other byte compares exactly. An empty search
// string matches nothing.

#include <array>
#include <string>
#include <string_view>

namespace kv {

class Matcher {
  public:
    explicit Matcher(std::string_view needle);
    bool matches(std::string_view line) const;
    bool empty() const { return folded_.empty(); }

  private:
    std::string folded_;
    std::array<unsigned, 256> skip_{};  // Horspool shifts, by folded byte
};

}  // namespace kv
