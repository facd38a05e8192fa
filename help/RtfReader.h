#pragma once
// A small reader for the rich text the About box shows: groups, control words,
// paragraphs, bold, italic, underline, font size and font table, hex and
// Unicode escapes. Destinations it does not know are skipped. Any input gives
// a document; nothing is read past the end and memory stays proportional to
// the input.

#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct RtfRun {
    std::string text;      // UTF-8
    std::string fontName;  // from the font table; empty when the table has none
    int halfPoints = 24;   // font size, in half points
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool sameFormat(const RtfRun& o) const {
        return fontName == o.fontName && halfPoints == o.halfPoints && bold == o.bold &&
               italic == o.italic && underline == o.underline;
    }
};

struct RtfParagraph {
    std::vector<RtfRun> runs;
    RtfRun mark;  // the format of the paragraph mark: the height of an empty line
    std::string text() const;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
};

// True when the text starts as a rich-text document does.
bool isRtf(std::string_view text);

// Reads a rich-text document. Text outside the outermost group is ignored.
RtfDocument readRtf(std::string_view text);

// The character of code page 1252 for a byte, as a Unicode code point.
char32_t cp1252ToUnicode(unsigned char byte);

}  // namespace kv
