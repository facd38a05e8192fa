#include "RtfReader.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/Text.h"

namespace kv {

namespace {

// Where the text of the current group goes: into the document, into font names, or nowhere.
enum class Dest { Text, FontTable, Skip };

// The state a group inherits and gives back. A group nested in a skipped one is skipped too, since
// it starts from a copy. The default of 24 half points is 12 points.
struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;
    int font = -1;  // -1: the document's default font
    int uc = 1;     // characters that stand in for each \u
    Dest dest = Dest::Text;
};

// Destinations whose text is not part of the document.
bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "colortbl",     "stylesheet", "info",      "pict",      "object",    "header",
        "headerl",      "headerr",    "headerf",   "footer",    "footerl",   "footerr",
        "footerf",      "footnote",   "fldinst",   "filetbl",   "listtable", "listoverridetable",
        "revtbl",       "rsidtbl",    "generator", "xmlnstbl",  "themedata", "colorschememapping",
        "latentstyles", "datastore",  "pgdsctbl",  "bkmkstart", "bkmkend",   "template",
    };
    // A destination that is neither in this list nor marked with \* leaves the state as it is, so
    // its text would show in the document.
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Writes one to four bytes by the size of the code point: 0x20AC becomes E2 82 AC. Callers must
// not pass a lone surrogate; unicode() pairs them or puts U+FFFD in their place.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) { doc_.paragraphs.emplace_back(); }

    RtfDocument read() {
        // The document is the first group; what comes before it is not.
        while (pos_ < in_.size() && in_[pos_] != '{') {
            ++pos_;
        }
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            if (c == '{') {
                openGroup();
            } else if (c == '}') {
                if (!closeGroup()) {
                    break;
                }
            } else if (c == '\\') {
                controlWord();
            } else {
                textByte(static_cast<unsigned char>(c));
            }
        }
        flushSurrogate();
        if (doc_.paragraphs.back().runs.empty()) {
            doc_.paragraphs.back().mark = currentFormat();
        }
        // The last paragraph mark ends the document's last paragraph; it does
        // not start another.
        if (doc_.paragraphs.size() > 1 && doc_.paragraphs.back().runs.empty()) {
            doc_.paragraphs.pop_back();
        }
        return std::move(doc_);
    }

  private:
    void openGroup() {
        stack_.push_back(st_);
        skip_ = 0;
    }

    // False when the outermost group has closed.
    bool closeGroup() {
        if (st_.dest == Dest::FontTable) {
            commitFont();
        }
        skip_ = 0;
        if (stack_.empty()) {
            return false;
        }
        st_ = stack_.back();
        stack_.pop_back();
        return !stack_.empty();
    }

    void controlWord() {
        if (pos_ >= in_.size()) {
            return;
        }
        const char c = in_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        const std::size_t start = pos_;
        while (pos_ < in_.size() && isLetter(in_[pos_])) {
            ++pos_;
        }
        const std::string_view word = in_.substr(start, pos_ - start);
        bool hasParam = false;
        bool negative = false;
        std::int64_t param = 0;
        if (pos_ + 1 < in_.size() && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < in_.size() && isDigit(in_[pos_])) {
            hasParam = true;
            // Clamped: a parameter of a thousand digits is still just large.
            param = std::min<std::int64_t>(param * 10 + (in_[pos_] - '0'), 1'000'000'000);
            ++pos_;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') {
            ++pos_;
        }
        const int value = static_cast<int>(negative ? -param : param);
        if (skip_ > 0) {
            --skip_;
            return;
        }
        command(word, hasParam, value);
    }

    void controlSymbol(char c) {
        if (c == '\'') {
            int byte = 0;
            int digits = 0;
            while (digits < 2 && pos_ < in_.size() && hexDigit(in_[pos_]) >= 0) {
                byte = byte * 16 + hexDigit(in_[pos_]);
                ++pos_;
                ++digits;
            }
            if (skip_ > 0) {
                --skip_;
                return;
            }
            if (digits > 0) {
                character(cp1252ToUnicode(static_cast<unsigned char>(byte)));
            }
            return;
        }
        if (skip_ > 0) {
            --skip_;
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}':
                character(static_cast<unsigned char>(c));
                break;
            case '~':
                character(0xA0);
                break;
            case '_':
                character(0x2011);
                break;
            case '*':
                // An ignorable destination: none of them is shown.
                st_.dest = Dest::Skip;
                break;
            case '\r':
            case '\n':
                paragraph();
                break;
            default:
                break;
        }
    }

    void command(std::string_view w, bool hasParam, int value) {
        if (st_.dest == Dest::Skip) {
            return;
        }
        if (st_.dest == Dest::FontTable) {
            if (w == "f") {
                commitFont();
                fontDef_ = value;
            }
            return;
        }
        const bool on = !hasParam || value != 0;
        if (w == "par") {
            paragraph();
        } else if (w == "line") {
            character(0x2028);
        } else if (w == "tab") {
            character('\t');
        } else if (w == "b") {
            st_.bold = on;
        } else if (w == "i") {
            st_.italic = on;
        } else if (w == "ul") {
            st_.underline = on;
        } else if (w == "ulnone") {
            st_.underline = false;
        } else if (w == "fs") {
            st_.halfPoints = hasParam && value > 0 ? std::min(value, 3276) : 24;
        } else if (w == "f") {
            st_.font = value;
        } else if (w == "plain") {
            const int uc = st_.uc;
            st_ = GroupState{};
            st_.uc = uc;
        } else if (w == "u") {
            unicode(value);
            skip_ = st_.uc;
        } else if (w == "uc") {
            st_.uc = std::clamp(value, 0, 255);
        } else if (w == "deff") {
            defaultFont_ = value;
        } else if (w == "fonttbl") {
            st_.dest = Dest::FontTable;
            fontDef_ = -1;
            fontName_.clear();
        } else if (w == "emdash") {
            character(0x2014);
        } else if (w == "endash") {
            character(0x2013);
        } else if (w == "bullet") {
            character(0x2022);
        } else if (w == "lquote") {
            character(0x2018);
        } else if (w == "rquote") {
            character(0x2019);
        } else if (w == "ldblquote") {
            character(0x201C);
        } else if (w == "rdblquote") {
            character(0x201D);
        } else if (isSkippedDestination(w)) {
            st_.dest = Dest::Skip;
        }
    }

    void textByte(unsigned char c) {
        if (c == '\r' || c == '\n') {
            return;  // line breaks of the file are not text
        }
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (st_.dest == Dest::FontTable) {
            if (c == ';') {
                commitFont();
            } else if (c >= 0x20) {
                fontName_ += static_cast<char>(c);
            }
            return;
        }
        if (c == '\t') {
            character('\t');
        } else if (c >= 0x20) {
            character(cp1252ToUnicode(c));
        }
    }

    void commitFont() {
        if (fontDef_ >= 0 && !fontName_.empty()) {
            // Font names are plain ASCII in practice; other bytes read as 1252.
            std::string name;
            for (unsigned char b : trimmed(fontName_)) {
                appendUtf8(name, cp1252ToUnicode(b));
            }
            fonts_[fontDef_] = name;
        }
        fontName_.clear();
    }

    void unicode(int value) {
        const char32_t u = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF;
        if (u >= 0xD800 && u <= 0xDBFF) {
            flushSurrogate();
            high_ = u;
            return;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (high_ != 0) {
                const char32_t full = 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00);
                high_ = 0;
                character(full);
            } else {
                character(0xFFFD);
            }
            return;
        }
        character(u);
    }

    void flushSurrogate() {
        if (high_ != 0) {
            high_ = 0;
            character(0xFFFD);
        }
    }

    void character(char32_t c) {
        // Control characters other than the tab are no text to show.
        if (st_.dest != Dest::Text || (c < 0x20 && c != '\t')) {
            return;
        }
        if (high_ != 0) {
            high_ = 0;
            character(0xFFFD);
        }
        RtfRun format = currentFormat();
        auto& runs = doc_.paragraphs.back().runs;
        if (runs.empty() || !runs.back().sameFormat(format)) {
            runs.push_back(std::move(format));
        }
        appendUtf8(runs.back().text, c);
    }

    RtfRun currentFormat() const {
        RtfRun format;
        format.bold = st_.bold;
        format.italic = st_.italic;
        format.underline = st_.underline;
        format.halfPoints = st_.halfPoints;
        const auto font = fonts_.find(st_.font < 0 ? defaultFont_ : st_.font);
        if (font != fonts_.end()) {
            format.fontName = font->second;
        }
        return format;
    }

    void paragraph() {
        if (st_.dest != Dest::Text) {
            return;
        }
        flushSurrogate();
        doc_.paragraphs.back().mark = currentFormat();
        doc_.paragraphs.emplace_back();
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<GroupState> stack_;
    GroupState st_;
    int skip_ = 0;
    char32_t high_ = 0;
    int defaultFont_ = 0;
    int fontDef_ = -1;
    std::string fontName_;
    std::map<int, std::string> fonts_;
    RtfDocument doc_;
};

}  // namespace

std::string RtfParagraph::text() const {
    std::string all;
    for (const RtfRun& run : runs) {
        all += run.text;
    }
    return all;
}

bool isRtf(std::string_view text) {
    // substr() shortens its length to fit, so text under five bytes simply compares unequal.
    return text.substr(0, 5) == "{\\rtf";
}

RtfDocument readRtf(std::string_view text) {
    return Reader(text).read();
}

char32_t cp1252ToUnicode(unsigned char byte) {
    // 0x80 to 0x9F differ from Latin-1; the five unassigned ones keep their value.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHigh[byte - 0x80];
    }
    return byte;
}

}  // namespace kv
