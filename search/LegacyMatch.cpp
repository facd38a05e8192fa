#include "LegacyMatch.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "search/TextFile.h"

namespace kv {

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        // ASCII eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < n) {
            return false;
        }
        for (std::size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += n;
    }
    return true;
}

std::string legacyForm(std::string_view utf8, const std::string& encoding) {
    if (encoding.empty() || !isValidUtf8(utf8) ||
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        return {};
    }
    iconv_t cd = ::iconv_open(encoding.c_str(), "UTF-8");
    if (reinterpret_cast<std::intptr_t>(cd) == -1) {  // iconv's (iconv_t)-1
        return {};
    }
    // An 8-bit form is never longer than the UTF-8 one; room for a
    // multi-byte encoding's shifts besides.
    std::string out(utf8.size() * 4 + 16, '\0');
    std::string in(utf8);
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    const std::size_t rc = ::iconv(cd, &from, &fromLeft, &to, &toLeft);
    const bool ok = rc != static_cast<std::size_t>(-1) &&
                    ::iconv(cd, nullptr, nullptr, &to, &toLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    // A character without a form in the encoding, or one it only
    // approximates (counted as irreversible): no legacy form.
    if (!ok || rc != 0 || fromLeft != 0) {
        return {};
    }
    out.resize(out.size() - toLeft);
    return out;
}

TextFinder::TextFinder(std::string_view needle, const std::string& legacyEncoding, Kernel kernel)
    : utf8_(needle, kernel) {
    const std::string form = legacyForm(needle, legacyEncoding);
    if (!form.empty() && form != needle) {
        legacy_ = std::make_unique<Matcher>(form, kernel);
    }
}

TextFinder::Found TextFinder::next(const char* begin, const char* end) const {
    const char* first = utf8_.find(begin, end);
    if (!legacy_) {
        return {first, utf8_.size()};
    }
    // A legacy occurrence before the first UTF-8 one counts only in a line
    // that is no UTF-8.
    for (const char* from = begin; from < first;) {
        const char* at = legacy_->find(from, first);
        if (at == first) {
            break;
        }
        const char* lineBegin = lineStartBefore(begin, at);
        const char* lineEnd = findLineEnd(at, end);
        if (!isValidUtf8({lineBegin, static_cast<std::size_t>(lineEnd - lineBegin)})) {
            return {at, legacy_->size()};
        }
        from = lineEnd;
    }
    return {first, utf8_.size()};
}

bool TextFinder::matches(std::string_view line) const {
    if (utf8_.matches(line)) {
        return true;
    }
    return legacy_ && legacy_->matches(line) && !isValidUtf8(line);
}

std::size_t TextFinder::size() const {
    return legacy_ ? std::min(utf8_.size(), legacy_->size()) : utf8_.size();
}

std::size_t TextFinder::longest() const {
    return legacy_ ? std::max(utf8_.size(), legacy_->size()) : utf8_.size();
}

}  // namespace kv
