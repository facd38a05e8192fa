#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "ReportFakes.h"
#include "platform/Failure.h"
#include "platform/Report.h"
#include "printing/ResultsReport.h"

namespace {

using Lines = std::vector<std::string>;
using kvtest::texts;

// Letter paper in inches; 12-point lines are 0.2 inch high, so with one-inch
// top and bottom margins 45 lines fit: the heading, the empty line and 43
// results lines.
constexpr int kPerPage = 43;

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

struct Layout {
    kvtest::FixedMetric metric;
    kv::SystemPrinterSettings printer = margins(kv::ReportUnit::Inch, 1, 1, 1, 1);
    kv::DisplayFont font{"Courier", 12, 0x0000FF, true, false, true, false};

    kv::ReportDocument run(const std::string& text, const std::string& heading = "H") {
        kv::TBaseReport report(metric, 8.5, 11, printer);
        kv::printResults(report, font, text, heading);
        return report.document();
    }
};

std::string numbered(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += (i > 1 ? "\r\n" : "") + std::to_string(i);
    }
    return text;
}

TEST(ResultsReport, EmptyResultsGiveNoPage) {
    Layout l;
    EXPECT_TRUE(l.run("").pages.empty());
}

TEST(ResultsReport, PagesHoldHeadingEmptyLineAndExactlyTheLinesThatFit) {
    struct Case {
        int lines;
        std::vector<std::size_t> itemsPerPage;  // heading and label included
    };
    for (const Case& c : {Case{1, {3}}, Case{kPerPage, {2 + kPerPage}},  // ends at the bottom
                          Case{kPerPage + 1, {2 + kPerPage, 3}},
                          Case{2 * kPerPage, {2 + kPerPage, 2 + kPerPage}}}) {
        SCOPED_TRACE(c.lines);
        Layout l;
        const kv::ReportDocument doc = l.run(numbered(c.lines));
        ASSERT_EQ(doc.pages.size(), c.itemsPerPage.size());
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
    const kv::ReportDocument doc = l.run(numbered(9 * kPerPage + 1), "Results");
    ASSERT_EQ(doc.pages.size(), 10u);
    for (std::size_t p : {0u, 8u, 9u}) {
        const auto& label = doc.pages[p].items.at(1);
        EXPECT_EQ(label.text, "Page " + std::to_string(p + 1));
        EXPECT_NEAR(label.x + 0.1 * static_cast<double>(label.text.size()), 6.5, 1e-9);
        // Half the paper width, not the middle of the text column (3.5).
        EXPECT_NEAR(doc.pages[p].items.at(0).x, 4.25 - 0.35, 1e-9);
    }
    EXPECT_NEAR(doc.pages[9].items[1].x, doc.pages[0].items[1].x - 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(doc.pages[0].items.at(2).x, 0.5);
}

TEST(ResultsReport, MarginsInOtherUnitsAreReadInThatUnit) {
    Layout l;
    l.printer = margins(kv::ReportUnit::Millimetre, 25.4, 25.4, 50.8, 25.4);
    const kv::ReportDocument mm = l.run("x");
    EXPECT_NEAR(mm.pages.at(0).items.at(2).x, 1.0, 1e-9);
    EXPECT_NEAR(mm.pages.at(0).items.at(0).top, 2.0, 1e-9);
    l.printer = margins(kv::ReportUnit::Point, 36, 72, 72, 72);
    const kv::ReportDocument pt = l.run("x");
    EXPECT_NEAR(pt.pages.at(0).items.at(2).x, 0.5, 1e-9);
    EXPECT_NEAR(pt.pages.at(0).items.at(1).x + 0.6, 7.5, 1e-9);
}

TEST(ResultsReport, NoLineFitsBelowTheHeadingSoTheRestGoesOnOnePage) {
    Layout l;
    l.printer.marginBottom = 9.7;  // the bottom margin position 1.3 is above line 3
    const kv::ReportDocument doc = l.run(numbered(100));
    ASSERT_EQ(doc.pages.size(), 1u);
    ASSERT_EQ(doc.pages[0].items.size(), 102u);
    EXPECT_EQ(doc.pages[0].items.back().text, "100");
    EXPECT_GT(doc.pages[0].items.back().top, 11.0);  // past the paper's foot
}

TEST(ResultsReport, LongLinesWrapAtBlanksWithinTheMargins) {
    Layout l;
    l.printer.marginLeft = 1.0;
    l.printer.marginRight = 6.5;  // a span of one inch: ten characters
    const kv::ReportDocument doc = l.run("aaa bbb ccc dd\r\nshort");
    EXPECT_EQ(texts(doc.pages.at(0)), (Lines{"H", "Page 1", "aaa bbb", "ccc dd", "short"}));
}

TEST(ResultsReport, MarginsThatLeaveNoRoomAreRefusedAfterTheHeading) {
    Layout l;
    l.printer.marginLeft = 5.0;
    l.printer.marginRight = 3.5;  // right margin position 5.0
    kv::TBaseReport report(l.metric, 8.5, 11, l.printer);
    try {
        kv::printResults(report, l.font, "some results", "H");
        FAIL() << "no refusal";
    } catch (const kv::Failure& e) {
        EXPECT_STREQ(e.what(), "TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
    }
    ASSERT_EQ(report.document().pages.size(), 1u);
    EXPECT_EQ(texts(report.document().pages[0]), (Lines{"H", "Page 1"}));
}

// The memo buffer on its own, through the report's operations.
Lines cut(const std::string& text, double span) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 100, 1000, kv::SystemPrinterSettings{});
    kv::TMemoBuf buf;
    buf.setText(text);
    buf.setPrintStart(2);
    buf.setPrintEnd(2 + span);
    const int before = report.memoLines(buf);
    EXPECT_EQ(report.memoLines(buf), before);  // counting does not read
    report.printMemo(buf, 0, true);
    EXPECT_EQ(report.memoLines(buf), 0);
    const kv::ReportDocument& doc = report.document();
    Lines out = doc.pages.empty() ? Lines{} : texts(doc.pages[0]);
    EXPECT_EQ(static_cast<int>(out.size()), before);
    return out;
}

TEST(MemoBuffer, WrapsAtBlanksAndBreaksWordsWiderThanTheSpan) {
    struct Case {
        std::string text;
        double span;
        Lines lines;
    };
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
    EXPECT_EQ(report.memoLines(buf), 4);
    report.printMemo(buf, 1, true);
    EXPECT_EQ(report.memoLines(buf), 3);
    report.newPage();
    report.printMemo(buf, 2, true);
    EXPECT_EQ(report.memoLines(buf), 1);
    ASSERT_EQ(report.document().pages.size(), 2u);
    EXPECT_EQ(texts(report.document().pages[0]), Lines{"one two"});
    EXPECT_EQ(texts(report.document().pages[1]), (Lines{"three", "four"}));
    EXPECT_EQ(report.currentPage(), 2);
}

TEST(MemoBuffer, PrintEndNotAfterPrintStartIsRefused) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 8.5, 11, kv::SystemPrinterSettings{});
    for (double end : {2.0, 1.0}) {
        kv::TMemoBuf buf;
        buf.setText("x");
        buf.setPrintStart(2);
        buf.setPrintEnd(end);
        EXPECT_EQ(report.memoLines(buf), 1);
        EXPECT_THROW(report.printMemo(buf, 0, true), kv::Failure);
    }
}

TEST(BaseReport, LinesLeftCountsTheCurrentLineAndIsZeroBelowTheBottom) {
    kvtest::FixedMetric metric;
    kv::TBaseReport report(metric, 8.5, 11, margins(kv::ReportUnit::Inch, 1, 1, 1, 8.5));
    report.setFont("Arial", 12);
    report.refitLine();
    EXPECT_EQ(report.linesLeft(), 7);  // 1.0 to 2.5 holds seven lines of 0.2
    for (int expected : {6, 5, 4, 3, 2, 1, 0, 0}) {
        report.newLine();
        EXPECT_EQ(report.linesLeft(), expected);
    }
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
    EXPECT_EQ(report.font(), (kv::DisplayFont{"Times", 30, kv::clBlack}));
    const double before = report.lineHeight();
    report.refitLine();
    EXPECT_NE(report.lineHeight(), before);
    EXPECT_DOUBLE_EQ(report.lineHeight(), 0.5);  // 30 points at 1.2
}

struct ReportRun {
    kvtest::FakeReport fake;
    kvtest::FakeMessages messages;
    kv::TReportSystem system{withMessages()};
    std::function<void(kv::TBaseReport&)> handler = [](kv::TBaseReport& r) {
        kv::DisplayFont font{"Arial", 12};
        kv::printResults(r, font, numbered(2 * kPerPage + 1), "H");
    };
    int calls = 0;
    kv::ReportServices withMessages() {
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
    for (const Case& c : {Case{D::Preview, "Generating page ", {}, true},
                          Case{D::Printer, "Printing page ", {"printer"}, false},
                          Case{D::File, "Printing page ", {"file /tmp/r.pdf"}, false}}) {
        ReportRun r;
        r.fake.setup.answer.destination = c.destination;
        r.fake.setup.answer.fileName = "/tmp/r.pdf";
        r.system.execute();
        EXPECT_EQ(r.calls, 1);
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
        r.system.SystemPrinter.marginLeft = 5;
        r.system.SystemPrinter.marginRight = 4;
        EXPECT_THROW(r.system.execute(), kv::Failure);
        EXPECT_TRUE(r.fake.preview.titles.empty());
        if (d == D::Printer) {
            ASSERT_EQ(r.fake.output.calls, Lines{"printer"});
            ASSERT_EQ(r.fake.output.doc.pages.size(), 1u);
            EXPECT_EQ(texts(r.fake.output.doc.pages[0]), (Lines{"H", "Page 1"}));
        } else {
            EXPECT_TRUE(r.fake.output.calls.empty());
        }
    }
}

TEST(ReportSystem, StatusTextNamesThePage) {
    EXPECT_EQ(kv::statusText("Printing page %p", 12), "Printing page 12");
    EXPECT_EQ(kv::statusText("%p of %p%", 3), "3 of 3%");
    EXPECT_EQ(kv::resultsHeading("plan.kvl", "1/2/25"), "Results from search plan.kvl for 1/2/25");
}

}  // namespace
