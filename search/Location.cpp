/*
 * Writes a line number and a path as one string and splits it again, with one shared check
 * deciding for both isLocation() and parse() what is valid.
 */
#include "Location.h"

#include <array>
#include <charconv>
#include <system_error>

namespace kv {

std::string Location::text(std::int64_t line, std::string_view path) {
    // The longest 64-bit value, minus sign included, takes 20 characters, so to_chars cannot run
    // out of room.
    std::array<char, 24> digits{};
    const auto length = static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), line).ptr - digits.data());
    std::string loc;
    loc.reserve(length + 1 + path.size());
    loc.append(digits.data(), length);
    loc += ':';
    loc += path;
    return loc;
}

namespace {

// The line number and where its colon is, or nullopt.
std::optional<std::int64_t> lineNumber(std::string_view text, std::size_t& colon) {
    colon = text.find(':');
    // Turns away ":/a", "12:" and "012:/a" before any digit is read.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size() ||
        text[0] == '0') {
        return std::nullopt;
    }
    std::int64_t line = 0;
    const char* first = text.data();
    // The number must end exactly at the colon: "12x:/a" stops at the x, and one too large for 64
    // bits sets ec.
    const auto [end, ec] = std::from_chars(first, first + colon, line);
    // from_chars takes a minus sign; a line number never has one.
    if (ec != std::errc() || end != first + colon || line < 1) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

bool Location::isLocation(std::string_view text) {
    std::size_t colon = 0;
    return lineNumber(text, colon).has_value();
}

std::optional<Location> Location::parse(std::string_view text) {
    std::size_t colon = 0;
    const std::optional<std::int64_t> line = lineNumber(text, colon);
    if (!line) {
        return std::nullopt;
    }
    // The first colon splits, so "12:/a:b" gives the path "/a:b".
    return Location{.line = *line, .path = std::string(text.substr(colon + 1))};
}

}  // namespace kv
