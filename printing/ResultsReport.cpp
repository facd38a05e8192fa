/*
 * Lays a finished results text out in a report, one page for each round of a loop. The memo buffer
 * holds the text and the read position: printMemo moves it on, while memoLines only looks ahead,
 * so the loop ends once the text is used up. Text, span and tab stops must be set before the first
 * look ahead, which already wraps by them.
 */
#include "ResultsReport.h"

namespace kv {

std::string resultsHeading(std::string_view caption, std::string_view date) {
    return "Results from search " + std::string(caption) + " for " + std::string(date);
}

void printResults(TBaseReport& report, const DisplayFont& font, std::string text,
                  std::string_view heading, double tabStopInches) {
    TMemoBuf buf;
    buf.setText(std::move(text));
    buf.setPrintStart(report.leftMarginPos());
    buf.setPrintEnd(report.rightMarginPos());
    // In millimetres, a stop at half an inch becomes 12.7.
    report.setTabStops(tabStopInches * report.unitsPerInch());
    // Whether any line is left is all the loop needs: the rest is cut into
    // lines a page at a time.
    while (report.memoLines(buf, 1) > 0) {
        report.setFont(font.name, font.size);
        report.setFontColor(font.color);
        report.setFontSize(font.size);
        report.setFontName(font.name);
        report.setBold(font.bold);
        report.setItalic(font.italic);
        report.setUnderline(font.underline);
        report.setStrikeOut(font.strikeOut);
        report.refitLine();

        report.printCentred(heading, report.paperWidth() / 2);
        const std::string label = "Page " + std::to_string(report.currentPage());
        report.setXPos(report.rightMarginPos() - report.textWidth(label));
        report.print(label);
        report.newLine();
        report.newLine();
        report.printMemo(buf, report.linesLeft(), true);
        // The last page stays open; finish() hands it on.
        if (report.memoLines(buf, 1) > 0) {
            report.newPage();
        }
    }
}

}  // namespace kv
