/*
 * Checks how results text becomes printed pages, from cutting single lines up to whole runs of the
 * report system. The layout tests print into a kv::TBaseReport with a metric of 0.1 inch a
 * character, so that breaks and positions can be worked out by hand, and then read the items of
 * its pages. The memo buffer tests use memoLines and printMemo, which share the read position kept
 * in the TMemoBuf. The system tests change the fakes and settings of a ReportRun, call execute,
 * and compare what the setup, status, preview, output and message fakes recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "ReportFakes.h"
#include "TestFiles.h"
#include "platform/Failure.h"
#include "printing/Report.h"
#include "printing/ResultsReport.h"

namespace {

using Lines = std::vector<std::string>;
using kvtest::texts;

// Letter paper in inches; 12-point lines are 0.2 inch high, so with one-inch
// top and bottom margins 45 lines fit: the heading, the empty line and 43
// results lines.
constexpr int kPerPage = 43;

// The four distances are in the given unit, not in inches, and run left, right, top, bottom.
kv::SystemPrinterSettings margins(kv::ReportUnit unit, double left, double right, double top,
                                  double bottom) {
    kv::SystemPrinterSettings s;
    s.unit = unit;
    s.marginLeft = left;
    s.marginRight = right;
    s.marginTop = top;
    s.marginBottom = bottom;
    return s;
}

// Each run builds a new report from the current printer and font, so a test changes those fields
// first and may call run again with other margins.
struct Layout {
    kvtest::FixedMetric metric;
    kv::SystemPrinterSettings printer = margins(kv::ReportUnit::Inch, 1, 1, 1, 1);
    // The four flags alternate, so one that is lost or swapped with its neighbour makes the font
    // comparison fail. The size of 12 points gives lines of 12 * 1.2 / 72 = 0.2 inch.
    kv::DisplayFont font{"Courier", 12, 0x0000FF, true, false, true, false};

    kv::ReportDocument run(const std::string& text, const std::string& heading = "H") {
        kv::TBaseReport report(metric, 8.5, 11, printer);
        kv::printResults(report, font, text, heading);
        return report.document();
    }
};

// Gives the lines "1" to n with CR LF between them and none after the last, so numbered(3) is
// "1\r\n2\r\n3". A text line's number tells where it landed.
std::string numbered(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += (i > 1 ? "\r\n" : "") + std::to_string(i);
    }
    return text;
}

TEST(ResultsReport, EmptyResultsGiveNoPage) {
    Layout l;
    // Without text not even the heading is printed, so no page is started.
    EXPECT_TRUE(l.run("").pages.empty());
}

TEST(ResultsReport, PagesHoldHeadingEmptyLineAndExactlyTheLinesThatFit) {
    struct Case {
        int lines;
        std::vector<std::size_t> itemsPerPage;  // heading and label included
    };
    // One line more than fits moves to a second page with its own heading and label, hence 3 items
    // there. 86 lines fill two pages exactly and must not start an empty third.
    for (const Case& c : {Case{1, {3}}, Case{kPerPage, {2 + kPerPage}},  // ends at the bottom
                          Case{kPerPage + 1, {2 + kPerPage, 3}},
                          Case{2 * kPerPage, {2 + kPerPage, 2 + kPerPage}}}) {
        SCOPED_TRACE(c.lines);
        Layout l;
        const kv::ReportDocument doc = l.run(numbered(c.lines));
        ASSERT_EQ(doc.pages.size(), c.itemsPerPage.size());
        // Counts on across the pages, so a line lost or printed twice at a page break shows up as
        // a wrong number.
        int next = 1;
        for (std::size_t p = 0; p < doc.pages.size(); ++p) {
            const auto& items = doc.pages[p].items;
            ASSERT_EQ(items.size(), c.itemsPerPage[p]);
            EXPECT_EQ(items[0].text, "H");
            EXPECT_EQ(items[1].text, "Page " + std::to_string(p + 1));
            EXPECT_DOUBLE_EQ(items[0].top, 1.0);  // just below the top margin
            EXPECT_DOUBLE_EQ(items[1].top, 1.0);
            for (std::size_t i = 2; i < items.size(); ++i) {
                EXPECT_EQ(items[i].text, std::to_string(next++));
                // The label shares the heading's line and the empty line has no item, so from
                // index 2 on an item's index is also its line number. Item 2 is at 1.4, and item
                // 44 at 9.8 ends exactly at the bottom margin, 10.0.
                EXPECT_NEAR(items[i].top, 1.0 + 0.2 * static_cast<double>(i), 1e-9);
                EXPECT_DOUBLE_EQ(items[i].x, 1.0);
                EXPECT_LE(items[i].top + items[i].height, 10.0 + 1e-9);
            }
        }
        EXPECT_EQ(next, c.lines + 1);
    }
}

TEST(ResultsReport, EveryLineCarriesTheDisplayFont) {
    Layout l;
    const kv::ReportDocument doc = l.run("a\r\nb");
    for (const auto& item : doc.pages.at(0).items) {
        EXPECT_EQ(item.font, l.font);
        EXPECT_DOUBLE_EQ(item.height, 0.2);
    }
}

TEST(ResultsReport, LabelEndsAtTheRightMarginAndHeadingIsCentredOnThePaper) {
    Layout l;
    l.printer.marginLeft = 0.5;
    l.printer.marginRight = 2.0;  // right margin position 6.5
    // 9 * 43 + 1 = 388 lines give nine full pages and a tenth with one line, which brings the
    // first label with two digits.
    const kv::ReportDocument doc = l.run(numbered(9 * kPerPage + 1), "Results");
    ASSERT_EQ(doc.pages.size(), 10u);
    for (std::size_t p : {0u, 8u, 9u}) {
        const auto& label = doc.pages[p].items.at(1);
        EXPECT_EQ(label.text, "Page " + std::to_string(p + 1));
        // The label's start plus its width must give the right margin position, so a longer label
        // has to start further left. "Page 1" starts at 5.9 and "Page 10" at 5.8.
        EXPECT_NEAR(label.x + 0.1 * static_cast<double>(label.text.size()), 6.5, 1e-9);
        // Half the paper width, not the middle of the text column (3.5).
        EXPECT_NEAR(doc.pages[p].items.at(0).x, 4.25 - 0.35, 1e-9);
    }
    EXPECT_NEAR(doc.pages[9].items[1].x, doc.pages[0].items[1].x - 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(doc.pages[0].items.at(2).x, 0.5);
}

TEST(ResultsReport, MarginsInOtherUnitsAreReadInThatUnit) {
    Layout l;
    // 25.4 mm is one inch, so the text starts at 1.0 and the heading at 2.0. The top margin
    // differs from the others, so a mix-up of the sides would show.
    l.printer = margins(kv::ReportUnit::Millimetre, 25.4, 25.4, 50.8, 25.4);
    const kv::ReportDocument mm = l.run("x");
    EXPECT_NEAR(mm.pages.at(0).items.at(2).x, 1.0, 1e-9);
    EXPECT_NEAR(mm.pages.at(0).items.at(0).top, 2.0, 1e-9);
    // 72 points are an inch, so the left margin of 36 puts the text at 0.5. "Page 1" is 0.6 wide
    // and ends at 8.5 - 1 = 7.5.
    l.printer = margins(kv::ReportUnit::Point, 36, 72, 72, 72);
    const kv::ReportDocument pt = l.run("x");
    EXPECT_NEAR(pt.pages.at(0).items.at(2).x, 0.5, 1e-9);
    EXPECT_NEAR(pt.pages.at(0).items.at(1).x + 0.6, 7.5, 1e-9);
}

TEST(ResultsReport, NoLineFitsBelowTheHeadingSoTheRestGoesOnOnePage) {
    Layout l;
    // The third line would run from 1.4 to 1.6, past the bottom position 1.3. A new page would not
    // help, since its heading takes the same room, so breaking there would go on without end.
    l.printer.marginBottom = 9.7;  // the bottom margin position 1.3 is above line 3
    const kv::ReportDocument doc = l.run(numbered(100));
    ASSERT_EQ(doc.pages.size(), 1u);
    // The heading, the label and all 100 lines. The last line's top is 1.0 + 0.2 * 101 = 21.2, far
    // below the paper's 11 inches.
    ASSERT_EQ(doc.pages[0].items.size(), 102u);
    EXPECT_EQ(doc.pages[0].items.back().text, "100");
    EXPECT_GT(doc.pages[0].items.back().top, 11.0);  // past the paper's foot
}

TEST(ResultsReport, LongLinesWrapAtBlanksWithinTheMargins) {
    Layout l;
    l.printer.marginLeft = 1.0;
    l.printer.marginRight = 6.5;  // a span of one inch: ten characters
    // "aaa bbb" takes 7 characters and " ccc" would make 11, more than the ten of the span, so the
    // line breaks there. "ccc dd" fits, and "short" starts its own line because of the line end.
    const kv::ReportDocument doc = l.run("aaa bbb ccc dd\r\nshort");
    EXPECT_EQ(texts(doc.pages.at(0)), (Lines{"H", "Page 1", "aaa bbb", "ccc dd", "short"}));
}

TEST(ResultsReport, TabsGoOnToTheTabStopsOfTheView) {
    struct Case {
        std::string line;
        std::vector<std::pair<std::string, double>> items;  // text and x from the margin
    };
    // The stops are 0.8 inch apart, the width of eight characters. A tab moves to the first stop
    // beyond the text's end: nine characters end at 0.9 and go on at 1.6, and eight end on the
    // stop at 0.8 and also go on at 1.6.
    const Case cases[] = {
        {"ab\tcd", {{"ab", 0}, {"cd", 0.8}}},
        {"abcdefghi\tx", {{"abcdefghi", 0}, {"x", 1.6}}},  // past the first stop: the next
        {"abcdefgh\tx", {{"abcdefgh", 0}, {"x", 1.6}}},    // on a stop: the next
        {"\tlead", {{"lead", 0.8}}},
        {"a\t\tb", {{"a", 0}, {"b", 1.6}}},
        {"\t", {{"", 0}}},
        {"no tabs", {{"no tabs", 0}}},
    };
    for (kv::ReportUnit unit : {kv::ReportUnit::Inch, kv::ReportUnit::Millimetre}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            Layout l;
            // Scales the margins so that they are one inch in either unit. The expected positions
            // can then stay the same, as the pages are measured in inches.
            const double f = kv::unitsPerInch(unit);
            l.printer = margins(unit, 1 * f, 1 * f, 1 * f, 1 * f);
            kv::TBaseReport report(l.metric, 8.5, 11, l.printer);
            kv::printResults(report, l.font, c.line, "H", 0.8);  // stops in inches, any unit
            const auto& items = report.document().pages.at(0).items;
            // Each piece of text between tabs is an item of its own, placed at its stop. The tabs
            // themselves are not printed, and the first two items are the heading and the label.
            ASSERT_EQ(items.size(), 2 + c.items.size());
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                EXPECT_EQ(items[2 + i].text, c.items[i].first);
                EXPECT_NEAR(items[2 + i].x, 1.0 + c.items[i].second, 1e-9);
                EXPECT_DOUBLE_EQ(items[2 + i].top, items[2].top);  // one printed line
            }
        }
    }
}

TEST(ResultsReport, WrappingCountsTabsAtTheirStops) {
    Layout l;
    // The text column runs from 1.0 to 8.5 - 5.5 = 3.0, so a printed line may reach 2.0 from the
    // margin.
    l.printer.marginRight = 5.5;  // a span of two inches
    kv::TBaseReport report(l.metric, 8.5, 11, l.printer);
    // a, b and c start at 0, 0.8 and 1.6; the tab after c would reach 2.4.
    kv::printResults(report, l.font, "a\tb\tc\td e", "H", 0.8);
    const auto& items = report.document().pages.at(0).items;
    ASSERT_EQ(texts(report.document().pages[0]), (Lines{"H", "Page 1", "a", "b", "c", "d e"}));
    // c starts at the second stop, 1.0 + 1.6. The tab after it would pass the column's end, so the
    // line breaks before that tab, which then moves "d e" to the first stop of the next line, 1.0
    // + 0.8.
    EXPECT_NEAR(items[4].x, 2.6, 1e-9);
    EXPECT_NEAR(items[5].x, 1.8, 1e-9);  // the next printed line starts with the tab
    EXPECT_GT(items[5].top, items[4].top);
}

TEST(ResultsReport, MarginsThatLeaveNoRoomAreRefusedAfterTheHeading) {
    Layout l;
    l.printer.marginLeft = 5.0;
    // The right position 8.5 - 3.5 equals the left margin, so the column has no width at all.
    l.printer.marginRight = 3.5;  // right margin position 5.0
    kv::TBaseReport report(l.metric, 8.5, 11, l.printer);
    try {
        kv::printResults(report, l.font, "some results", "H");
        FAIL() << "no refusal";
    } catch (const kv::Failure& e) {
        EXPECT_STREQ(e.what(), "TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
    }
    // The refusal comes only when the memo is printed, after the heading and label, so the page
    // that they started stays in the document.
    ASSERT_EQ(report.document().pages.size(), 1u);
    EXPECT_EQ(texts(report.document().pages[0]), (Lines{"H", "Page 1"}));
}

// The memo buffer on its own, through the report's operations.
Lines cut(const std::string& text, double span) {
    kvtest::FixedMetric metric;
    // The paper is large enough to hold every case on one page, so only the span decides how the
    // text is cut.
    kv::TBaseReport report(metric, 100, 1000, kv::SystemPrinterSettings{});
    kv::TMemoBuf buf;
    buf.setText(text);
    // Starts at 2 instead of 0, so a wrap that took the end position for the width would cut at
    // the wrong place.
    buf.setPrintStart(2);
    buf.setPrintEnd(2 + span);
    const int before = report.memoLines(buf);
    EXPECT_EQ(report.memoLines(buf), before);  // counting does not read
    // A count of 0 prints everything that is left, as the memoLines check after it confirms.
    report.printMemo(buf, 0, true);
    EXPECT_EQ(report.memoLines(buf), 0);
    const kv::ReportDocument& doc = report.document();
    Lines out = doc.pages.empty() ? Lines{} : texts(doc.pages[0]);
    // The number of lines announced must be the number printed, because a layout plans its pages
    // by that count.
    EXPECT_EQ(static_cast<int>(out.size()), before);
    return out;
}

TEST(MemoBuffer, WrapsAtBlanksAndBreaksWordsWiderThanTheSpan) {
    struct Case {
        std::string text;
        double span;
        Lines lines;
    };
    // With a span of 1, ten characters fit. In "ab abcdefghijklm" the 13-letter word does not fit
    // after "ab", so it starts a new line and is cut into ten and three letters. Without tab stops
    // a tab counts as one character and stays in the text.
    const Case cases[] = {
        {"", 1, {}},
        {"a\r\nb\rc\nd\r\n", 1, {"a", "b", "c", "d"}},  // a final line end adds no line
        {"a\r\n\r\nb", 1, {"a", "", "b"}},
        {"exactly10c", 1, {"exactly10c"}},
        {"aaa bbb ccc", 1, {"aaa bbb", "ccc"}},
        {"aaaa   bbbb", 1, {"aaaa", "bbbb"}},  // the blanks at a break go
        {"abcdefghijklmnopqrstuvwxy", 1, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"ab abcdefghijklm", 1, {"ab", "abcdefghij", "klm"}},
        {"  indented text", 1, {"  indented", "text"}},
        {"wide", 0.05, {"w", "i", "d", "e"}},  // at least one character a line
        {"tab\there", 1, {"tab\there"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cut(c.text, c.span), c.lines);
    }
}

TEST(MemoBuffer, ReadPositionCarriesOnFromPageToPage) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 8.5, 11, kv::SystemPrinterSettings{});
    kv::TMemoBuf buf;
    buf.setText("one two three four\r\nfive");
    buf.setPrintStart(1);
    buf.setPrintEnd(1.8);  // eight characters
    // Eight characters a line give "one two", "three", "four" and "five". "three four" would be
    // ten characters, so it is split.
    EXPECT_EQ(report.memoLines(buf), 4);
    report.printMemo(buf, 1, true);
    EXPECT_EQ(report.memoLines(buf), 3);
    // A new page moves the report but not the read position, which belongs to the buffer. The next
    // printMemo therefore goes on with "three".
    report.newPage();
    report.printMemo(buf, 2, true);
    EXPECT_EQ(report.memoLines(buf), 1);
    ASSERT_EQ(report.document().pages.size(), 2u);
    EXPECT_EQ(texts(report.document().pages[0]), Lines{"one two"});
    EXPECT_EQ(texts(report.document().pages[1]), (Lines{"three", "four"}));
    EXPECT_EQ(report.currentPage(), 2);
}

TEST(MemoBuffer, AHugeLineIsCutWithoutMeasuringItsRestForEveryPiece) {
    std::string line;
    for (int i = 0; i < 20000; ++i) {
        line += "word ";
    }
    kvtest::FixedMetric metric;
    // The paper is so high that all the pieces land on one page, which leaves only the cutting to
    // be measured.
    kv::TBaseReport report(metric, 100, 1e9, kv::SystemPrinterSettings{});
    kv::TMemoBuf buf;
    buf.setText(line);
    buf.setPrintStart(0);
    buf.setPrintEnd(1);  // ten characters: "word word"
    report.printMemo(buf, 0, true);
    const Lines out = texts(report.document().pages.at(0));
    // Two words go on each printed line, so 20,000 words give 10,000 lines. The last piece is ten
    // characters with its final blank and just fits, so that blank stays.
    ASSERT_EQ(out.size(), 10000u);
    EXPECT_EQ(out.front(), "word word");
    EXPECT_EQ(out.back(), "word word ");  // the rest fits as it is
    // A few short prefixes for each piece; measuring the rest of the line
    // for each one would be thousands of times the line.
    EXPECT_LT(metric.measured, 40 * static_cast<long long>(line.size()));
}

// A line with no blank to break at, or very few: each piece is found by
// looking no further than a span's width, not through the rest of the line.
TEST(MemoBuffer, ALongLineWithoutBlanksIsCutInTimeLinearInItsLength) {
    struct Case {
        const char* name;
        std::string line;
        std::size_t firstPiece;  // bytes of the first printed line
    };
    std::string sparse;
    // Each run of 4,999 letters plus a blank makes 5,000 characters, so nearly all the breaks fall
    // inside a word.
    for (int i = 0; i < 40; ++i) {
        sparse += (i > 0 ? " " : "") + std::string(4999, 'y');
    }
    std::string wide;
    for (int i = 0; i < 100000; ++i) {
        wide += "\xC3\xA9";  // e acute: two bytes a character
    }
    // Ten bytes fill the span in each case. For the two-byte characters that is five characters a
    // line.
    const std::vector<Case> cases = {
        {"no blank", std::string(200000, 'x'), 10},
        {"a blank every 5,000", sparse, 10},
        {"two-byte characters", wide, 10},  // the metric counts bytes
    };
    for (const Case& c : cases) {
        kvtest::FixedMetric metric;
        kv::TBaseReport report(metric, 100, 1e9, kv::SystemPrinterSettings{});
        kv::TMemoBuf buf;
        buf.setText(c.line);
        buf.setPrintStart(0);
        buf.setPrintEnd(1);  // ten characters
        report.printMemo(buf, 0, true);
        const Lines out = texts(report.document().pages.at(0));
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.front().size(), c.firstPiece) << c.name;
        std::string joined;
        for (const std::string& piece : out) {
            EXPECT_LE(piece.size(), c.firstPiece) << c.name;
            joined += piece;
        }
        // Nothing lost but the blanks at the breaks.
        std::string unblanked = c.line;
        std::erase(unblanked, ' ');
        // The joined pieces must equal the line without its blanks, so no byte is dropped, doubled
        // or moved at a cut.
        EXPECT_TRUE(joined == unblanked) << c.name;
        // For 200,000 bytes the limit is 8 million. Measuring the whole rest for each of the
        // 20,000 pieces would come to about 2,000 million.
        EXPECT_LT(metric.measured, 40 * static_cast<long long>(c.line.size())) << c.name;
    }
}

TEST(MemoBuffer, CountingUpToALimitCutsNoMoreThanThat) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 8.5, 11, kv::SystemPrinterSettings{});
    kv::TMemoBuf buf;
    buf.setText(numbered(100000));
    buf.setPrintStart(1);
    buf.setPrintEnd(2);
    // The second argument stops the count early. Without it the buffer would have to cut all
    // 100,000 lines just to learn whether one is left.
    EXPECT_EQ(report.memoLines(buf, 1), 1);
    EXPECT_EQ(report.memoLines(buf, 50), 50);
    // Both counts together may ask for 50 widths, one for each short line, so the second count
    // must reuse the line cut for the first.
    EXPECT_LE(metric.calls, 50);
    report.printMemo(buf, 50, true);
    EXPECT_LE(metric.calls, 50);  // the lines counted are not cut again
    // A count without a limit goes through the whole rest, and the 50 printed lines are no longer
    // part of it.
    EXPECT_EQ(report.memoLines(buf), 100000 - 50);
    EXPECT_EQ(texts(report.document().pages.at(0)).back(), "50");
}

TEST(MemoBuffer, PrintEndNotAfterPrintStartIsRefused) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 8.5, 11, kv::SystemPrinterSettings{});
    // An end equal to the start is refused just like one before it.
    for (double end : {2.0, 1.0}) {
        kv::TMemoBuf buf;
        buf.setText("x");
        buf.setPrintStart(2);
        buf.setPrintEnd(end);
        // Counting still answers with such a span and does not throw. Only printing checks the
        // positions, so a caller cannot rely on memoLines to find bad margins.
        EXPECT_EQ(report.memoLines(buf), 1);
        EXPECT_THROW(report.printMemo(buf, 0, true), kv::Failure);
    }
}

TEST(BaseReport, LinesLeftCountsTheCurrentLineAndIsZeroBelowTheBottom) {
    kvtest::FixedMetric metric;
    // The bottom margin position is 11 - 8.5 = 2.5, which leaves 1.5 inches for lines, seven and a
    // half of them.
    kv::TBaseReport report(metric, 8.5, 11, margins(kv::ReportUnit::Inch, 1, 1, 1, 8.5));
    report.setFont("Arial", 12);
    // setFont alone leaves the line height as it was. refitLine makes the line match the new font,
    // so it has to come before lines are counted.
    report.refitLine();
    EXPECT_EQ(report.linesLeft(), 7);  // 1.0 to 2.5 holds seven lines of 0.2
    // The seventh new line starts at 2.4 and would end at 2.6, below the bottom, so nothing is
    // left. Further lines keep the result at 0 and do not make it negative.
    for (int expected : {6, 5, 4, 3, 2, 1, 0, 0}) {
        report.newLine();
        EXPECT_EQ(report.linesLeft(), expected);
    }
    // A new page starts again at the top margin and keeps the refitted line height, so the count
    // is 7 as before.
    report.newPage();
    EXPECT_EQ(report.linesLeft(), 7);
    EXPECT_DOUBLE_EQ(report.lineTop(), 1.0);
}

TEST(BaseReport, SetFontResetsColourAndStylesAndRefitChangesTheLine) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 8.5, 11, kv::SystemPrinterSettings{});
    report.setFontColor(0xFF);
    report.setBold(true);
    report.setStrikeOut(true);
    report.setFont("Times", 30);
    // The colour, bold and strike-out set earlier are gone, so a caller must set them again after
    // each setFont.
    EXPECT_EQ(report.font(), (kv::DisplayFont{"Times", 30, kv::clBlack}));
    // Taken after setFont and before refitLine: that the height differs afterwards shows that
    // refitLine made the change.
    const double before = report.lineHeight();
    report.refitLine();
    EXPECT_NE(report.lineHeight(), before);
    EXPECT_DOUBLE_EQ(report.lineHeight(), 0.5);  // 30 points at 1.2
}

// A report system wired to the fakes, with settings that give a three-page report by default.
// OnPrint keeps a pointer to this object and the services point at its fields, so it has to stay
// where it was made.
struct ReportRun {
    kvtest::FakeReport fake;
    kvtest::FakeMessages messages;
    // The initialiser calls withMessages, which reads fake and messages, so both must be declared
    // before system.
    kv::TReportSystem system{withMessages()};
    std::function<void(kv::TBaseReport&)> handler = [](kv::TBaseReport& r) {
        kv::DisplayFont font{"Arial", 12};
        // 2 * 43 + 1 = 87 lines make three pages, the last with a single line.
        kv::printResults(r, font, numbered(2 * kPerPage + 1), "H");
    };
    int calls = 0;
    kv::ReportServices withMessages() {
        // Starts from the fakes' services and replaces only the message window, which FakeReport
        // leaves null.
        kv::ReportServices s = fake.services;
        s.messages = &messages;
        return s;
    }
    ReportRun() {
        system.TitleSetup = "Report Setup";
        system.TitleStatus = "Report Status";
        system.TitlePreview = "Report Preview";
        system.FilerStatusFormat = "Generating page %p";
        system.SystemPrinter = margins(kv::ReportUnit::Inch, 1, 1, 1, 1);
        system.SystemPrinter.Title = "Job";
        system.SystemPrinter.StatusFormat = "Printing page %p";
        // handler is looked up when the event runs, so a test can replace it after construction.
        // calls counts how often the report is laid out.
        system.OnPrint = [this](kv::TBaseReport& r) {
            ++calls;
            handler(r);
        };
        fake.setup.answer.paperWidth = 8.5;
        fake.setup.answer.paperHeight = 11;
    }
};

TEST(ReportSystem, CancelInTheSetupDialogRunsNothing) {
    ReportRun r;
    r.fake.setup.ok = false;
    r.system.execute();
    EXPECT_EQ(r.fake.setup.titles, Lines{"Report Setup"});
    EXPECT_EQ(r.calls, 0);
    EXPECT_TRUE(r.fake.status.shown.empty());
    EXPECT_TRUE(r.fake.preview.titles.empty());
    // calls holds finished outputs only, so an empty list means that nothing was delivered, not
    // that nothing was opened.
    EXPECT_TRUE(r.fake.output.calls.empty());
}

TEST(ReportSystem, DestinationsGetTheFinishedReport) {
    using D = kv::ReportSetupChoice::Destination;
    struct Case {
        D destination;
        std::string status;
        Lines outputs;
        bool preview;
    };
    // The preview takes its status text from FilerStatusFormat, while printer and file both take
    // theirs from StatusFormat.
    for (const Case& c : {Case{D::Preview, "Generating page ", {}, true},
                          Case{D::Printer, "Printing page ", {"printer"}, false},
                          Case{D::File, "Printing page ", {"file /tmp/r.pdf"}, false}}) {
        ReportRun r;
        r.fake.setup.answer.destination = c.destination;
        r.fake.setup.answer.fileName = "/tmp/r.pdf";
        r.system.execute();
        EXPECT_EQ(r.calls, 1);
        // One text for each of the three pages, between the window's opening and its closing.
        EXPECT_EQ(r.fake.status.shown, (Lines{"open: Report Status", c.status + "1", c.status + "2",
                                              c.status + "3", "close"}));
        EXPECT_EQ(r.fake.output.calls, c.outputs);
        EXPECT_EQ(r.fake.preview.titles.size(), c.preview ? 1u : 0u);
        const kv::ReportDocument& doc = c.preview ? r.fake.preview.doc : r.fake.output.doc;
        EXPECT_EQ(doc.pages.size(), 3u);
        if (!c.preview) {
            EXPECT_EQ(r.fake.output.settings.Title, "Job");
        }
    }
}

TEST(ReportSystem, ThePreviewOpensAtItsZoomAndCanPrint) {
    ReportRun r;
    r.system.PreviewZoomFactor = 100;
    r.fake.preview.printFromPreview = 1;
    r.system.execute();
    EXPECT_EQ(r.fake.preview.titles, Lines{"Report Preview"});
    EXPECT_DOUBLE_EQ(r.fake.preview.zoom, 100);
    EXPECT_EQ(r.fake.output.calls, Lines{"printer"});
    EXPECT_EQ(r.fake.output.doc.pages.size(), 3u);
    EXPECT_EQ(r.calls, 1);  // printing from the preview does not lay out again
}

TEST(ReportSystem, CancelInTheStatusWindowEndsTheRunSilently) {
    // Cancel is tried before any page is output and again after the first one, and neither may
    // lead to a finished output.
    for (const char* at : {"Printing page 1", "Printing page 2"}) {
        ReportRun r;
        r.fake.setup.answer.destination = kv::ReportSetupChoice::Destination::Printer;
        r.fake.status.cancelAt = at;
        EXPECT_NO_THROW(r.system.execute());
        EXPECT_EQ(r.calls, 1);
        EXPECT_TRUE(r.fake.output.calls.empty());
        EXPECT_EQ(r.fake.status.shown.back(), "close");
    }
}

TEST(ReportSystem, AFailureDeliversWhatWasLaidOutToThePrinterButShowsNoPreview) {
    using D = kv::ReportSetupChoice::Destination;
    for (D d : {D::Printer, D::Preview}) {
        ReportRun r;
        r.fake.setup.answer.destination = d;
        // The right position 8.5 - 4 = 4.5 lies before the left margin 5, so printResults throws
        // after the heading has been laid out.
        r.system.SystemPrinter.marginLeft = 5;
        r.system.SystemPrinter.marginRight = 4;
        EXPECT_THROW(r.system.execute(), kv::Failure);
        EXPECT_TRUE(r.fake.preview.titles.empty());
        if (d == D::Printer) {
            // The output is finished with the one page there is, and the exception still reaches
            // the caller of execute. The preview is skipped altogether.
            ASSERT_EQ(r.fake.output.calls, Lines{"printer"});
            ASSERT_EQ(r.fake.output.doc.pages.size(), 1u);
            EXPECT_EQ(texts(r.fake.output.doc.pages[0]), (Lines{"H", "Page 1"}));
        } else {
            EXPECT_TRUE(r.fake.output.calls.empty());
        }
    }
}

TEST(ReportSystem, EachPageIsOutputWhenItIsDoneAndTheTextIsCutAPageAtATime) {
    using D = kv::ReportSetupChoice::Destination;
    for (D d : {D::File, D::Preview}) {
        ReportRun r;
        r.fake.setup.answer.destination = d;
        r.fake.setup.answer.fileName = "/nowhere/r.pdf";  // the fake writes nothing
        r.handler = [](kv::TBaseReport& rep) {
            // 100 pages of 43 lines, enough to tell page-by-page work from work done all at once.
            kv::printResults(rep, kv::DisplayFont{"Arial", 12}, numbered(100 * kPerPage), "H");
        };
        // What is out, and what was measured, whenever the events run.
        std::vector<std::pair<std::size_t, long long>> atPage;
        r.fake.status.onUpdate = [&](const std::string&) {
            // The pending list holds the pages written so far, and the metric's count shows how
            // much text has been cut by then.
            atPage.emplace_back(r.fake.output.pending.size(), r.fake.metric.calls);
        };
        r.system.execute();
        ASSERT_EQ(atPage.size(), 100u);
        if (d == D::File) {
            for (std::size_t p = 0; p < atPage.size(); ++p) {
                // The status text for page p + 1 appears when p pages are out: none at the first
                // text and 99 at the last.
                EXPECT_EQ(atPage[p].first, p);  // every page before this one is out
            }
            EXPECT_EQ(r.fake.output.calls, Lines{"file /nowhere/r.pdf"});
            EXPECT_EQ(r.fake.output.doc.pages.size(), 100u);
        } else {
            EXPECT_EQ(r.fake.preview.doc.pages.size(), 100u);
            EXPECT_EQ(r.fake.preview.numbers.back(), 100);
        }
        // By the second page one page's lines have been measured, not the report's.
        EXPECT_LT(atPage[1].second, 3 * kPerPage);
    }
}

TEST(ReportSystem, CancelEndsTheLayoutAtTheNextPage) {
    using D = kv::ReportSetupChoice::Destination;
    for (D d : {D::Printer, D::File, D::Preview}) {
        ReportRun r;
        r.fake.setup.answer.destination = d;
        r.fake.setup.answer.fileName = "/nowhere/r.pdf";
        r.handler = [](kv::TBaseReport& rep) {
            kv::printResults(rep, kv::DisplayFont{"Arial", 12}, numbered(100 * kPerPage), "H");
        };
        const std::string at = (d == D::Preview ? "Generating page " : "Printing page ");
        r.fake.status.cancelAt = at + "3";
        // The -1 stays if the Cancel text is never shown, and the comparison below then fails
        // instead of passing by chance.
        long long measured = -1;
        r.fake.status.onUpdate = [&](const std::string& text) {
            if (text == r.fake.status.cancelAt) {
                measured = r.fake.metric.calls;
            }
        };
        EXPECT_NO_THROW(r.system.execute());
        EXPECT_EQ(r.fake.status.shown,
                  (Lines{"open: Report Status", at + "1", at + "2", at + "3", "close"}));
        EXPECT_EQ(r.fake.metric.calls, measured);  // nothing laid out after Cancel
        EXPECT_TRUE(r.fake.output.calls.empty());
        EXPECT_TRUE(r.fake.preview.titles.empty());
        if (d != D::Preview) {
            // A writer destroyed without finish counts as abandoned, so each output that was
            // opened must turn up in that list.
            EXPECT_EQ(r.fake.output.abandoned, r.fake.output.opened);
            // Cancel comes with the text for page 3, when pages 1 and 2 have been written.
            EXPECT_EQ(r.fake.output.pending.size(), 2u);
        }
    }
}

TEST(ReportSystem, APageRangeOutputsThosePagesNumberedAsPrintedAndStopsAfterThem) {
    using D = kv::ReportSetupChoice::Destination;
    // A range of one page is that page alone.
    for (const auto& [from, to] : {std::pair{2, 3}, std::pair{3, 3}, std::pair{1, 1}}) {
        for (D d : {D::File, D::Preview}) {
            const std::string what = std::to_string(from) + " to " + std::to_string(to) +
                                     (d == D::Preview ? ", preview" : ", file");
            ReportRun r;
            r.fake.setup.answer.destination = d;
            r.fake.setup.answer.fileName = "/nowhere/r.pdf";
            r.fake.setup.answer.fromPage = from;
            r.fake.setup.answer.toPage = to;
            r.handler = [](kv::TBaseReport& rep) {
                kv::printResults(rep, kv::DisplayFont{"Arial", 12}, numbered(9 * kPerPage), "H");
            };
            r.system.execute();
            const std::string at = (d == D::Preview ? "Generating page " : "Printing page ");
            Lines status{"open: Report Status"};
            // The texts start at page 1 even for a later range, since earlier pages must be laid
            // out to find where the range begins. They end at the last page wanted, although the
            // report has nine.
            for (int page = 1; page <= to; ++page) {
                status.push_back(at + std::to_string(page));
            }
            status.emplace_back("close");
            EXPECT_EQ(r.fake.status.shown, status) << what;
            const kv::ReportDocument& doc =
                d == D::Preview ? r.fake.preview.doc : r.fake.output.doc;
            ASSERT_EQ(doc.pages.size(), static_cast<std::size_t>(to - from + 1)) << what;
            std::vector<int> numbers;
            for (int page = from; page <= to; ++page) {
                const kv::ReportPage& p = doc.pages[static_cast<std::size_t>(page - from)];
                EXPECT_EQ(p.items.at(1).text, "Page " + std::to_string(page)) << what;
                EXPECT_EQ(p.items.at(2).text, std::to_string((page - 1) * kPerPage + 1)) << what;
                numbers.push_back(page);
            }
            if (d == D::Preview) {
                EXPECT_EQ(r.fake.preview.numbers, numbers) << what;
                // Even the range from 1 to 1 is only part of a nine-page report, and the preview
                // must know that.
                EXPECT_FALSE(r.fake.preview.whole) << what;
            }
            EXPECT_TRUE(r.messages.shown.empty()) << what;
        }
    }
}

TEST(ReportSystem, ARangeThatSelectsNothingGetsAMessage) {
    using D = kv::ReportSetupChoice::Destination;
    {
        // From 5 to 3: the dialog says so and stays open; OK again with
        // every page goes on.
        ReportRun r;
        r.fake.setup.answer.fromPage = 5;
        r.fake.setup.answer.toPage = 3;
        kv::ReportSetupChoice all = r.fake.setup.answer;
        // Zero in both fields stands for every page.
        all.fromPage = all.toPage = 0;
        r.fake.setup.retries = {all};
        r.system.execute();
        EXPECT_EQ(r.messages.shown,
                  Lines{"warning: Pages from 5 to 3 select no page: the first page comes after "
                        "the last."});
        // The range is checked while the dialog is still open, so the first OK is refused and the
        // second, with all pages, is accepted.
        EXPECT_EQ(r.fake.setup.refused, 1);
        EXPECT_EQ(r.fake.preview.doc.pages.size(), 3u);
        EXPECT_TRUE(r.fake.preview.whole);
    }
    for (D d : {D::File, D::Preview, D::Printer}) {
        // Past the end of the report: nothing is output, and a message says why.
        ReportRun r;
        r.fake.setup.answer.destination = d;
        r.fake.setup.answer.fileName = "/nowhere/r.pdf";
        // The order of this range is right, so the setup accepts it. Only the layout shows that
        // the report ends at page 3.
        r.fake.setup.answer.fromPage = 10;
        r.fake.setup.answer.toPage = 12;
        r.system.execute();
        EXPECT_EQ(r.messages.shown,
                  Lines{"information: The report has 3 pages; pages from 10 to 12 select none "
                        "of them."});
        EXPECT_TRUE(r.fake.preview.titles.empty());
        EXPECT_TRUE(r.fake.output.calls.empty());  // an old file stays as it was
        // An output that was opened before the layout is dropped unfinished. For the preview both
        // lists are empty.
        EXPECT_EQ(r.fake.output.abandoned, r.fake.output.opened);
    }
}

TEST(ReportSystem, AFileGetsPdfAddedAndAnExistingOneIsReplacedOnlyWhenTheUserSaysSo) {
    kvtest::TempDir dir;
    const std::string kept = dir.write("kept.pdf", "old");
    struct Case {
        std::string typed;
        std::string used;
    };
    // The ending is added only when the file name itself has none. "report.txt" stays as typed,
    // and the dot in the folder name "a.b" does not count.
    for (const Case& c : {Case{dir.file("report"), dir.file("report.pdf")},
                          Case{dir.file("report.txt"), dir.file("report.txt")},
                          Case{dir.file("a.b/report"), dir.file("a.b/report.pdf")}}) {
        ReportRun r;
        r.fake.setup.answer.destination = kv::ReportSetupChoice::Destination::File;
        r.fake.setup.answer.fileName = c.typed;
        // Three copies are asked for, to show that a file output sets the number back to 1.
        r.fake.setup.answer.copies = 3;
        r.system.execute();
        EXPECT_EQ(r.fake.output.calls, Lines{"file " + c.used});
        EXPECT_EQ(r.fake.output.choice.copies, 1);  // a file is written once
        EXPECT_TRUE(r.messages.shown.empty());
    }
    const std::string question =
        "confirm: " + kept + " already exists.\nDo you want to replace it?";
    for (kv::Answer answer : {kv::Answer::No, kv::Answer::Cancel, kv::Answer::Yes}) {
        ReportRun r;
        r.fake.setup.answer.destination = kv::ReportSetupChoice::Destination::File;
        // Typed without an ending, yet the question names kept.pdf, so the ending must be added
        // before the check for an existing file.
        r.fake.setup.answer.fileName = dir.file("kept");
        r.messages.answer = answer;
        r.system.execute();
        EXPECT_EQ(r.messages.shown, Lines{question});
        if (answer == kv::Answer::Yes) {
            EXPECT_EQ(r.fake.output.calls, Lines{"file " + kept});
        } else {
            // The fake setup has no second answer here, so after the refusal it ends as if Cancel
            // were pressed, and nothing is laid out or opened.
            EXPECT_EQ(r.fake.setup.refused, 1);  // back in the dialog; then Cancel
            EXPECT_EQ(r.calls, 0);
            EXPECT_TRUE(r.fake.output.opened.empty());
        }
    }
}

// A file in a folder that is not there: said, and the setup stays open for
// another name, as after the replace question's No.
TEST(ReportSystem, AFileInAMissingFolderGoesBackToTheSetup) {
    ReportRun r;
    r.fake.setup.answer.destination = kv::ReportSetupChoice::Destination::File;
    r.fake.setup.answer.fileName = "/no/such/report";
    r.fake.output.fileFailure = "Cannot create file /no/such/report.pdf";
    r.system.execute();
    EXPECT_EQ(r.messages.shown, Lines{"error: Cannot create file /no/such/report.pdf"});
    // The file is opened while the dialog is still up, so a failure there refuses the OK and is
    // shown as a message instead of leaving execute.
    EXPECT_EQ(r.fake.setup.refused, 1);  // back in the dialog; then Cancel
    EXPECT_EQ(r.calls, 0);
    EXPECT_TRUE(r.fake.status.shown.empty());
}

TEST(ReportSystem, NoPrinterIsSaidBeforeAnyLayoutAndThePreviewStaysOpen) {
    ReportRun r;
    r.fake.setup.answer.destination = kv::ReportSetupChoice::Destination::Printer;
    r.fake.output.printerFailure = "No printer is installed.";
    try {
        // Unlike a file that cannot be created, a printer that cannot be opened ends execute with
        // the exception. It is opened before the layout, so OnPrint does not run.
        r.system.execute();
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        EXPECT_STREQ(e.what(), "No printer is installed.");
    }
    EXPECT_EQ(r.calls, 0);
    EXPECT_TRUE(r.fake.status.shown.empty());

    // Print in the preview, twice: each failure is reported and the
    // preview goes on.
    ReportRun p;
    p.fake.output.printerFailure = "No printer is installed.";
    p.fake.preview.printFromPreview = 2;
    EXPECT_NO_THROW(p.system.execute());
    EXPECT_EQ(p.fake.preview.titles.size(), 1u);
    EXPECT_EQ(p.messages.shown,
              (Lines{"error: No printer is installed.", "error: No printer is installed."}));
}

TEST(ReportSpool, KeepsEachPageWithItsNumberAndNoFileBehind) {
    kvtest::TempDir dir;
    // Temporary files go to an empty folder of the test's own, where one left behind would be
    // seen.
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    kv::ReportPage a;
    // The text has a two-byte character and a NUL inside. The length 7 keeps the "x" after the
    // NUL, so a spool that stopped at the NUL would lose it.
    a.items.push_back({1.5, 2.25, 0.2, std::string("caf\xc3\xa9\0x", 7),
                       kv::DisplayFont{"Courier", 12, 0x0000FF, true, false, true, false}});
    // The opposite extreme: zeros, empty strings, and each flag the reverse of the first item's.
    a.items.push_back(
        {0, 0, 0, "", kv::DisplayFont{"", 0, kv::clWindowText, false, true, false, true}});
    const kv::ReportPage empty;
    {
        kv::ReportSpool spool(8.27, 11.69);
        spool.add(a, 4);
        // An empty page between two full ones shows that the spool keeps the pages apart even when
        // one holds nothing.
        spool.add(empty, 5);
        spool.add(a, 6);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no name left to find
        ASSERT_EQ(spool.count(), 3u);
        EXPECT_EQ(spool.page(0), a);
        EXPECT_EQ(spool.page(1), empty);
        EXPECT_EQ(spool.page(2), a);
        EXPECT_EQ(spool.number(0), 4);
        EXPECT_EQ(spool.number(2), 6);
        EXPECT_DOUBLE_EQ(spool.paperWidth(), 8.27);
    }
    // Only the first 20 bytes of an encoded page are given. Cut-off data must raise a failure and
    // not come back as a page with less on it.
    EXPECT_THROW(kv::decodePage(kv::encodePage(a).substr(0, 20)), kv::Failure);
}

TEST(ReportSystem, StatusTextNamesThePage) {
    EXPECT_EQ(kv::statusText("Printing page %p", 12), "Printing page 12");
    // Each %p is replaced, not just the first, and a % without a p after it stays in the text.
    EXPECT_EQ(kv::statusText("%p of %p%", 3), "3 of 3%");
    EXPECT_EQ(kv::resultsHeading("plan.kvl", "1/2/25"), "Results from search plan.kvl for 1/2/25");
}

}  // namespace
