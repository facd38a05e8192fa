/*
 * Fills a text document from bytes that hold either RTF or plain text. RTF is first read into
 * paragraphs made of runs, then written out through one cursor: a paragraph becomes a block and a
 * run becomes text with its own character format. What the document held before is dropped in both
 * cases.
 */
#include "RichText.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include "help/RtfReader.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

QTextCharFormat charFormat(const RtfRun& run) {
    QTextCharFormat f;
    if (!run.fontName.empty()) {
        f.setFontFamilies(
            {QString::fromUtf8(run.fontName.data(), static_cast<qsizetype>(run.fontName.size()))});
    }
    // The division is by 2.0 to keep the half: 17 half points give 8.5.
    f.setFontPointSize(run.halfPoints / 2.0);
    f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(run.italic);
    f.setFontUnderline(run.underline);
    return f;
}

}  // namespace

void loadRichText(QTextDocument& document, std::string_view text) {
    document.clear();
    if (!isRtf(text)) {
        QString plain = fromBytes(text);
        // Pairs go first, or each would end up as two line ends.
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        plain.replace(QChar('\r'), QChar('\n'));
        document.setPlainText(plain);
        return;
    }
    const RtfDocument rtf = readRtf(text);
    QTextCursor cursor(&document);
    // A cleared document still has one block, which the first paragraph takes over.
    bool first = true;
    for (const RtfParagraph& paragraph : rtf.paragraphs) {
        // An empty paragraph is as high as the font of its mark.
        if (first) {
            cursor.setBlockCharFormat(charFormat(paragraph.mark));
            first = false;
        } else {
            cursor.insertBlock(QTextBlockFormat(), charFormat(paragraph.mark));
        }
        for (const RtfRun& run : paragraph.runs) {
            cursor.insertText(
                QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())),
                charFormat(run));
        }
    }
}

}  // namespace kv::qt
