#pragma once
// Small byte-wise text helpers the parts share: blanks, hex digits, ASCII
// case and UTF-8 sequence bytes. No locale is consulted.

#include <string_view>

namespace kv {

// 0 to 9.
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A space or a tab.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Without the blanks at either end.
constexpr std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The value of a hex digit, either case; -1 for any other byte.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// a to z in upper case; every other byte as it is.
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A byte that goes on a UTF-8 sequence (10xxxxxx), never one that starts one.
constexpr bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace kv
