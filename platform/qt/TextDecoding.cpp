/*
 * Turns bytes into UTF-16 in one pass: ASCII goes straight through, a well-formed UTF-8 sequence
 * gives one or two units, and a byte that starts none gives one unit of its own. The string
 * builder and the length counter run the same template with different callbacks, so their lengths
 * agree.
 */
#include "TextDecoding.h"

#include <cstdint>

#include "platform/Text.h"

namespace kv::qt {

namespace {

// Windows-1252 for 0x80 to 0x9F; the rest of the high half is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t windows1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
}

// The code point of a valid UTF-8 sequence at p and its length, or 0.
int utf8At(const unsigned char* p, std::size_t left, char32_t& cp) {
    const unsigned char b = p[0];
    int n = 0;
    char32_t min = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards only values past 0x10FFFF, so none
    // of them is taken as a lead byte.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < static_cast<std::size_t>(n)) {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if (!isUtf8Continuation(static_cast<char>(p[i]))) {
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 has the right shape but yields 0, below the
    // 0x800 a three-byte sequence must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

template <typename Put>
void decode(const char* data, std::size_t size, Put put) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            put(static_cast<char16_t>(p[i]));
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (const int n = utf8At(p + i, size - i, cp); n > 0) {
            if (cp >= 0x10000) {
                put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                put(static_cast<char16_t>(cp));
            }
            i += static_cast<std::size_t>(n);
        } else {
            // One byte is consumed, not the whole failed sequence, so E2 41 gives U+00E2 and then
            // "A".
            put(windows1252(p[i]));
            ++i;
        }
    }
}

}  // namespace

QString decodeBytes(const char* data, std::size_t size) {
    QString out;
    // An upper bound: no byte yields more than one unit, and four-byte sequences yield two.
    out.reserve(static_cast<qsizetype>(size));
    decode(data, size, [&](char16_t c) { out.append(QChar(c)); });
    return out;
}

qsizetype decodedLength(const char* data, std::size_t size) {
    qsizetype n = 0;
    decode(data, size, [&](char16_t) { ++n; });
    return n;
}

}  // namespace kv::qt
