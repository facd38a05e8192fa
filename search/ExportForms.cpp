/*
 * Turns search records into JSON lines, CSV, plain text or counts per file, and hands the bytes to
 * a callback as they are made. A writer pulls a record's text from a RecordText until it returns
 * an empty piece, so a long text need not be in memory whole. Utf8Pieces separates valid runs from
 * stray bytes across piece borders; JSON uses its verdict to choose between plain text and base64,
 * while CSV replaces stray bytes with Windows-1252 characters. JsonWriter and FileCountWriter
 * carry counts from record to record, which their end() writes out.
 */
#include "ExportForms.h"

#include "Location.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kv {

namespace {

// The length of the valid UTF-8 sequence at p: 1 to 4; 0 when the bytes
// there are not one; -1 when they begin one that the data ends inside.
int sequenceAt(const unsigned char* p, std::size_t left) {
    // The first byte is read unconditionally, so left must be at least 1.
    const unsigned char b = p[0];
    if (b < 0x80) {
        return 1;
    }
    int n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the second byte's range
    // C0 and C1 are left out because two-byte forms starting with them could only encode values
    // below 0x80, which have a one-byte form.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // F0 needs a second byte from 0x90, since F0 90 80 80 is U+10000, the first value that
        // does not fit in three bytes.
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        // The end is tested byte by byte, after the earlier bytes have passed. So E2 82 at the end
        // of the data gives -1, as more input could complete it, while E2 41 gives 0, which no
        // further input could repair.
        if (static_cast<std::size_t>(i) >= left) {
            return -1;
        }
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (p[i] < lo || p[i] > hi) {
            return 0;
        }
    }
    return n;
}

// UTF-8 checked a piece at a time: runs of valid bytes and single bad
// bytes, in order; a sequence cut by the end of a piece is completed from
// the next.
class Utf8Pieces {
  public:
    // The callbacks get views into the piece or into a local string, so they must use or copy them
    // before returning.
    template <typename Valid, typename Bad>
    void feed(std::string_view piece, Valid valid, Bad bad) {
        if (!carry_.empty()) {
            // At most three bytes are carried over, so joining costs one copy of the piece. carry_
            // is emptied before scanning because scan() may fill it again, when even the joined
            // bytes end inside a sequence.
            std::string joined = std::move(carry_);
            carry_.clear();
            joined.append(piece);
            scan(joined, valid, bad);
            return;
        }
        scan(piece, valid, bad);
    }
    // The text has ended: a sequence left cut is bytes that are not UTF-8.
    template <typename Bad>
    void finish(Bad bad) {
        // These bytes are the start of a multi-byte sequence, so each is 0x80 or above and is
        // reported singly.
        for (const char c : carry_) {
            bad(static_cast<unsigned char>(c));
        }
        carry_.clear();
    }

  private:
    template <typename Valid, typename Bad>
    void scan(std::string_view s, Valid valid, Bad bad) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        std::size_t i = 0;
        // Start of the valid run not yet reported. Valid sequences only move i forward, so
        // neighbours go out in one call instead of one call per character.
        std::size_t run = 0;
        while (i < s.size()) {
            const int n = sequenceAt(p + i, s.size() - i);
            if (n > 0) {
                i += static_cast<std::size_t>(n);
                continue;
            }
            // The pending run goes out before the bad or cut bytes, which keeps the output in
            // input order.
            if (i > run) {
                valid(s.substr(run, i - run));
            }
            if (n < 0) {
                carry_.assign(s.substr(i));
                return;
            }
            // Only one byte is given up before scanning resumes. In E2 41 the E2 is bad, and the
            // 41 is then looked at afresh and kept as the letter A.
            bad(p[i]);
            run = ++i;
        }
        if (i > run) {
            valid(s.substr(run, i - run));
        }
    }
    // The unfinished sequence at the end of the last piece; empty when that piece ended on a
    // character border.
    std::string carry_;
};

// Windows-1252 for 0x80 to 0x9F; the rest of the high half is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Appends one byte as the UTF-8 of its character. 0x80 maps to U+20AC and becomes the three bytes
// E2 82 AC; 0xE9 is outside the table, stays U+00E9 and becomes C3 A9.
void appendWindows1252(std::string& out, unsigned char b) {
    const char32_t cp = b >= 0x80 && b < 0xA0 ? kHigh.at(b - 0x80) : b;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 a piece at a time: whole groups of three as they come.
class Base64Pieces {
  public:
    void feed(std::string_view piece, const ExportOut& out) {
        std::string text;
        // Up to two bytes may be waiting from the previous piece, so the group count is rounded up
        // and one more group added.
        text.reserve((piece.size() + 3) / 3 * 4 + 4);
        for (const char c : piece) {
            group_[have_++] = static_cast<unsigned char>(c);
            if (have_ == 3) {
                put(text, 3);
                have_ = 0;
            }
        }
        // A last group of one or two bytes stays in group_ for the next call. Padding it here
        // would put '=' in the middle of the output.
        out(text);
    }
    void finish(const ExportOut& out) {
        std::string text;
        if (have_ > 0) {
            for (std::size_t i = have_; i < 3; ++i) {
                // The unused places still hold bytes of an earlier group, which would otherwise
                // leak into the last digit written before the padding.
                group_.at(i) = 0;
            }
            put(text, have_);
            have_ = 0;
        }
        out(text);
    }

  private:
    // Packs three bytes into 24 bits and takes them six at a time; n is how many bytes are real.
    // The single byte 4D gives 0x4D0000, whose first two digits are 19 and 16, so the text is
    // TQ==.
    void put(std::string& text, std::size_t n) {
        const std::uint32_t v = (std::uint32_t{group_[0]} << 16) | (std::uint32_t{group_[1]} << 8) |
                                std::uint32_t{group_[2]};
        text += kBase64[(v >> 18) & 63];
        text += kBase64[(v >> 12) & 63];
        text += n > 1 ? kBase64[(v >> 6) & 63] : '=';
        text += n > 2 ? kBase64[v & 63] : '=';
    }
    std::array<unsigned char, 3> group_{};
    std::size_t have_ = 0;
};

// Valid UTF-8 as a JSON string's contents; escaping is per byte, so pieces
// may be cut anywhere.
void appendJsonEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    constexpr std::string_view hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[b >> 4];
                    out += hex[b & 15];
                } else {
                    out += c;
                }
        }
    }
}

// "key":"value" for bytes that are UTF-8, else "key_bytes":"base64".
void appendJsonBytesField(std::string& out, std::string_view key, std::string_view bytes) {
    // The key's closing quote is written in the branches, so that the suffix can still be added to
    // the name. The key itself is not escaped and must need no escaping.
    out += '"';
    out += key;
    if (isValidUtf8(bytes)) {
        out += "\":\"";
        appendJsonEscaped(out, bytes);
    } else {
        out += "_bytes\":\"";
        out += base64(bytes);
    }
    out += '"';
}

// For integers: 32 characters hold any 64-bit value, which takes at most 20 with its sign.
template <typename Number>
std::string numberText(Number n) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    return {digits.data(), end};
}

// Seconds in the C locale whatever the program's: JSON has "." only.
std::string secondsText(double seconds) {
    std::array<char, 64> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), seconds,
                                   std::chars_format::fixed, 6)
                         .ptr;
    return {digits.data(), end};
}

// A CSV field quoted when it must be.
std::string csvField(std::string_view shown) {
    if (shown.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(shown);
    }
    // Quotes inside are doubled, so a"b becomes "a""b".
    std::string out = "\"";
    for (const char c : shown) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string_view HeldText::next() {
    // The text goes out as a single piece and the following call reports the end. An empty text
    // therefore ends at once.
    if (given_) {
        return {};
    }
    given_ = true;
    return text_;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII eight bytes at a time: the search asks this of lines.
        if (bytes.size() - i >= 8) {
            // memcpy allows the load at any alignment. The mask tests the top bit of each of the
            // eight bytes; if one is set, the sequence at i is checked singly and the fast path is
            // tried again after it.
            std::uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const int n = sequenceAt(p + i, bytes.size() - i);
        // Here the bytes are the whole text, so a sequence cut at the end (-1) is as invalid as a
        // wrong byte (0).
        if (n <= 0) {
            return false;
        }
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string shownAsUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    Utf8Pieces utf8;
    auto bad = [&](unsigned char b) { appendWindows1252(out, b); };
    utf8.feed(
        bytes, [&](std::string_view run) { out.append(run); }, bad);
    utf8.finish(bad);
    return out;
}

std::string base64(std::string_view bytes) {
    std::string out;
    Base64Pieces b64;
    const ExportOut put = [&](std::string_view s) { out.append(s); };
    b64.feed(bytes, put);
    b64.finish(put);
    return out;
}

void JsonWriter::record(std::string_view location, RecordText& text, const ExportOut& out) {
    ++records_;
    write("match", location, text, out);
}

void JsonWriter::context(std::string_view location, RecordText& text, const ExportOut& out) {
    write("context", location, text, out);
}

void JsonWriter::write(const char* type, std::string_view location, RecordText& text,
                       const ExportOut& out) {
    std::string head = std::string("{\"type\":\"") + type + "\",";
    // A location that does not parse is kept whole under its own key, without a line number, so
    // the record is not lost.
    if (const std::optional<Location> at = Location::parse(location)) {
        appendJsonBytesField(head, "path", at->path);
        head += ",\"line\":" + numberText(at->line);
    } else {
        appendJsonBytesField(head, "location", location);
    }
    head += ',';
    // Whether the text is UTF-8 is known only at its end: a text too long to
    // hold is checked first and read again to be written.
    held_.clear();
    bool tooLong = false;
    bool valid = true;
    Utf8Pieces check;
    auto bad = [&](unsigned char) { valid = false; };
    // The check runs to the end even after the text has outgrown the limit, because the key name
    // written next depends on all of it.
    for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
        check.feed(
            piece, [](std::string_view) {}, bad);
        // Once a piece would push the total past the limit, nothing more is held, even if a later
        // piece would fit. held_ must be the complete text or unused.
        if (!tooLong && held_.size() + piece.size() <= holdLimit_) {
            held_.append(piece);
        } else if (!tooLong) {
            tooLong = true;
            held_.clear();
            // clear() alone would keep the capacity, up to the limit, in this member for the
            // writer's lifetime.
            held_.shrink_to_fit();
        }
    }
    check.finish(bad);
    head += valid ? "\"text\":\"" : "\"text_bytes\":\"";
    if (!tooLong) {
        if (valid) {
            appendJsonEscaped(head, held_);
        } else {
            head += base64(held_);
        }
        head += "\"}\n";
        out(head);
        return;
    }
    // The head is already out with its key chosen, so the second reading must give the same bytes
    // as the first. Short texts return above and never call rewind().
    out(head);
    text.rewind();
    Base64Pieces b64;
    std::string escaped;
    for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
        if (valid) {
            escaped.clear();
            appendJsonEscaped(escaped, piece);
            out(escaped);
        } else {
            b64.feed(piece, out);
        }
    }
    if (!valid) {
        b64.finish(out);
    }
    out("\"}\n");
}

void JsonWriter::end(const ExportOut& out) {
    std::string line = "{\"type\":\"summary\"";
    if (summary_) {
        // Without a summary the line still has its type and record count. The count covers calls
        // of record(), not context lines.
        line += ",\"files\":" + numberText(summary_->files) + ",\"unopened\":[";
        bool first = true;
        for (const SearchSummary::Unopened& u : summary_->unopened) {
            line += first ? "{" : ",{";
            first = false;
            appendJsonBytesField(line, "path", u.path);
            line += ',';
            appendJsonBytesField(line, "reason", u.reason);
            line += '}';
        }
        line += "],\"bytes\":" + numberText(summary_->bytes) +
                ",\"seconds\":" + secondsText(summary_->seconds);
    }
    line += ",\"records\":" + numberText(records_) + "}\n";
    out(line);
}

void TextFormWriter::record(std::string_view location, RecordText& text, const ExportOut& out) {
    if (withFileInfo_) {
        out(location);
        out("\r\n");
    }
    for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
        out(piece);
    }
    out("\r\n");
}

void CsvWriter::begin(const ExportOut& out) {
    out("path,line,text\r\n");
}

void CsvWriter::record(std::string_view location, RecordText& text, const ExportOut& out) {
    std::string head;
    if (const std::optional<Location> at = Location::parse(location)) {
        head = csvField(shownAsUtf8(at->path)) + "," + numberText(at->line) + ",\"";
    } else {
        head = csvField(shownAsUtf8(location)) + ",,\"";
    }
    out(head);
    // The text is always quoted, so it can be written as it is read.
    Utf8Pieces utf8;
    std::string shown;
    auto valid = [&](std::string_view run) {
        for (const char c : run) {
            shown += c;
            if (c == '"') {
                shown += '"';
            }
        }
    };
    auto bad = [&](unsigned char b) { appendWindows1252(shown, b); };
    for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
        shown.clear();
        utf8.feed(piece, valid, bad);
        out(shown);
    }
    // The last piece was already written, so shown is emptied before a cut sequence at the end
    // adds its characters; otherwise that piece would appear twice.
    shown.clear();
    utf8.finish(bad);
    shown += "\"\r\n";
    out(shown);
}

void FileCountWriter::record(std::string_view location, RecordText& /*text*/,
                             const ExportOut& out) {
    const std::optional<Location> at = Location::parse(location);
    const std::string_view path = at ? at->path : location;
    // Only neighbouring records are added up, so the records of a file must arrive together; a
    // path that comes back later gets a second line. The flush comes before path_ changes because
    // it prints the old path.
    if (count_ > 0 && path != path_) {
        flush(out);
    }
    path_.assign(path);
    ++count_;
}

void FileCountWriter::end(const ExportOut& out) {
    flush(out);
}

void FileCountWriter::flush(const ExportOut& out) {
    // Keeps end() from writing a line when there were no records.
    if (count_ == 0) {
        return;
    }
    out(namesOnly_ ? path_ + "\n" : path_ + ":" + numberText(count_) + "\n");
    count_ = 0;
}

}  // namespace kv
