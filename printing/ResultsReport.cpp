#include "ResultsReport.h"

namespace kv {

std::string resultsHeading(std::string_view caption, std::string_view date) {
    return "Results from search " + std::string(caption) + " for " + std::string(date);
}

void printResults(TBaseReport& report, const DisplayFont& font, std::string_view text,
                  std::string_view heading) {
    TMemoBuf buf;
    buf.setText(text);
    buf.setPrintStart(report.leftMarginPos());
    buf.setPrintEnd(report.rightMarginPos());
    while (report.memoLines(buf) > 0) {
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
        if (report.memoLines(buf) > 0) {
            report.newPage();
        }
    }
}

}  // namespace kv
