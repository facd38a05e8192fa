#pragma once
// A record's location line, "12:/home/a.txt": the line number (1 or more,
// written without a leading zero), a colon, and the path as the entry gave
// it (itself perhaps holding colons). The search writes it; opening results,
// Open at Line and Copy Location read it back, all through this one type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct Location {
    std::int64_t line = 0;
    std::string path;

    // The location line, made to size: the search makes one per record.
    static std::string text(std::int64_t line, std::string_view path);
    std::string text() const { return text(line, path); }

    // Whether the line is one the search writes: digits without a leading
    // zero that fit the line number, a colon, and a path that is not empty.
    static bool isLocation(std::string_view text);
    static std::optional<Location> parse(std::string_view text);

    bool operator==(const Location&) const = default;
};

}  // namespace kv
