/*
 * Builds an 8-bit form of a UTF-8 search string through iconv and runs it beside the string
 * itself. The constructor sets up one matcher for the string as typed and, where a differing form
 * exists, a second one. Each search asks the first matcher and lets a hit of the second count only
 * where legacyLine() finds that the line or piece is not valid UTF-8. When there is no second
 * matcher, the first one's answers are returned unchanged.
 */
#include "LegacyMatch.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/Text.h"
#include "search/ExportForms.h"
#include "search/TextFile.h"

namespace kv {

std::string legacyForm(std::string_view utf8, const std::string& encoding) {
    // An empty string passes the all-ASCII test too, so it ends here as well.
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
    // The call without input writes whatever bytes bring a stateful encoding back to its initial
    // state. It must come before the resize below, since those bytes also lower toLeft.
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

TextFinder::TextFinder(std::string_view text, MatchOptions options,
                       const std::string& legacyEncoding, Kernel kernel)
    : utf8_(text, options, kernel), kernel_(kernel) {
    if (options.regex || !utf8_.error().empty()) {
        return;
    }
    const std::string form = legacyForm(text, legacyEncoding);
    // A form with the same bytes, as when the encoding is itself UTF-8, would only repeat the
    // first matcher's work.
    if (!form.empty() && form != text) {
        legacy_ = std::make_unique<LineMatcher>(form, options, kernel);
    }
}

bool TextFinder::legacyLine(const char* begin, const char* end, LineEdges edges) {
    // A UTF-8 character has at most three continuation bytes, so a fourth one stays in and makes
    // the piece invalid.
    if (!edges.start) {
        // A character begun in the piece before.
        for (int i = 0; i < 3 && begin < end && isUtf8Continuation(*begin); ++i) {
            ++begin;
        }
    }
    if (!edges.end) {
        // A character that goes on in the next piece.
        for (int back = 1; back <= 3 && end - back >= begin; ++back) {
            const auto c = static_cast<unsigned char>(end[-back]);
            if (isUtf8Continuation(end[-back])) {
                continue;
            }
            // The length the lead byte announces against the bytes present: a piece ending in E2
            // 82 reaches E2 at back 2, needs 3, and loses both bytes; with E2 82 AC need equals
            // back and nothing is cut.
            const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (need > back) {
                end -= back;
            }
            break;
        }
    }
    return !isValidUtf8({begin, static_cast<std::size_t>(end - begin)});
}

const char* TextFinder::find(const char* begin, const char* end, LineEdges edges) const {
    const char* first = utf8_.find(begin, end, edges);
    if (!legacy_) {
        return first;
    }
    // A legacy occurrence in a line before the first UTF-8 one counts only
    // when its line is no UTF-8; each line is looked at once.
    const char* limit = first == end ? end : lineStartBefore(begin, first, kernel_);
    for (const char* from = begin; from < limit;) {
        // Past begin, from is a line's start, and a limit short of end is one too, so those sides
        // are true line edges whatever the caller's edges say.
        const LineEdges here{.start = edges.start || from != begin,
                             .end = edges.end || limit != end};
        const char* at = legacy_->find(from, limit, here);
        if (at == limit) {
            break;
        }
        // The matcher may return the occurrence or its line's start; the validity test needs the
        // whole line around it.
        const char* lineBegin = lineStartBefore(from, at, kernel_);
        const char* lineEnd = findLineEnd(at, limit, kernel_);
        const LineEdges line{.start = edges.start || lineBegin != begin,
                             .end = edges.end || lineEnd != end};
        if (legacyLine(lineBegin, lineEnd, line)) {
            return at;
        }
        // The verdict holds for the whole line, so its other occurrences are skipped with it.
        from = lineEnd < limit ? pastLineEnd(lineEnd, limit) : limit;
    }
    return first;
}

bool TextFinder::matches(std::string_view line, LineEdges edges) const {
    if (utf8_.matches(line, edges)) {
        return true;
    }
    // The validity test reads the whole line, so it runs last, only after the legacy form has
    // matched.
    return legacy_ && legacy_->matches(line, edges) &&
           legacyLine(line.data(), line.data() + line.size(), edges);
}

std::vector<std::pair<std::size_t, std::size_t>> TextFinder::spans(std::string_view line,
                                                                   LineEdges edges) const {
    std::vector<std::pair<std::size_t, std::size_t>> found = utf8_.spans(line, edges);
    if (legacy_ && legacyLine(line.data(), line.data() + line.size(), edges)) {
        const auto more = legacy_->spans(line, edges);
        found.insert(found.end(), more.begin(), more.end());
        // The pairs are offset and length, so sorting merges both forms' matches by position.
        std::sort(found.begin(), found.end());
    }
    return found;
}

std::size_t TextFinder::size() const {
    // find() does not tell which form it found, so only the smaller size is certain.
    return legacy_ ? std::min(utf8_.size(), legacy_->size()) : utf8_.size();
}

std::size_t TextFinder::overlap() const {
    // For a plain "café" the UTF-8 form needs 4 bytes repeated and the windows-1252 form 3; with
    // fewer than 4, an occurrence across the cut could be missed.
    return legacy_ ? std::max(utf8_.overlap(), legacy_->overlap()) : utf8_.overlap();
}

}  // namespace kv
