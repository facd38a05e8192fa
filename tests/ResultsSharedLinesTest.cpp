#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ResultLines.h"
#include "platform/qt/QtViews.h"
#include "platform/qt/ResultsView.h"
#include "platform/qt/UiBatch.h"

namespace {

using kv::ResultLines;
using kv::qt::LinesView;
using kv::qt::ResultsView;

TEST(ResultLines, HoldsEachLineOnceWithItsEndAndFreesThemOnClear) {
    struct Case {
        std::string_view in;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"a\nbc\n", {"a", "bc"}},
        {"a\nbc", {"a", "bc"}},  // a last line without its end
        {"\n\nx", {"", "", "x"}},
        {"\xC3\xA9\t\r\n", {"\xC3\xA9\t\r"}},
    };
    for (const Case& c : cases) {
        ResultLines lines;
        lines.append(c.in);
        lines.append("");  // nothing, not an empty line
        ASSERT_EQ(lines.count(), static_cast<std::int64_t>(c.lines.size())) << c.in;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines.line(static_cast<std::int64_t>(i)), c.lines[i]) << c.in;
        }
        EXPECT_EQ(lines.data()[lines.end(lines.count() - 1)], '\n');
        const std::uint64_t before = lines.generation();
        lines.clear();
        EXPECT_EQ(lines.count(), 0);
        EXPECT_NE(lines.generation(), before);
        EXPECT_LT(lines.memoryBytes(), 64U);
    }
}

// A file info view and a text view showing its every second line, as in
// the window.
struct Pair {
    kv::qt::UiBatch batch;
    ResultsView infoWidget;
    ResultsView textWidget;
    LinesView info{&infoWidget, &batch};
    LinesView text{&textWidget, &batch};
    Pair() { text.followLines(info, 1, 2); }
    void record(std::string_view location, std::string_view line) {
        info.appendLine(location);
        info.appendLine(line);
        text.appendLine(line);
    }
};

TEST(ResultsSharedLines, TheTextViewShowsTheTextLinesWithoutACopy) {
    Pair p;
    const std::string huge(3 << 20, 'w');  // goes into the view at once
    p.record("1:a.txt", "alpha");
    p.record("7:\xC3\xA9.txt", "b\xC3\xA9ta");
    p.record("9:b.txt", huge);
    p.record("12:b.txt", "");
    p.batch.flush();
    EXPECT_EQ(p.textWidget.lineCount(), 4);
    EXPECT_EQ(p.textWidget.line(1), QStringLiteral("b\u00E9ta"));
    EXPECT_EQ(p.textWidget.line(2).size(), static_cast<qsizetype>(huge.size()));
    const QString all =
        QStringLiteral("alpha\nb\u00E9ta\n") + QString::fromStdString(huge) + QStringLiteral("\n");
    EXPECT_EQ(p.text.text(), all);
    EXPECT_EQ(p.textWidget.textLength(), all.size());
    // A selection over the lines between reads them one by one.
    p.textWidget.select(2, all.size());
    EXPECT_EQ(p.textWidget.selectedText(), all.mid(2));
    EXPECT_EQ(p.info.text().count(QLatin1Char('\n')), 7);
    // The text lines are held once: by the file info view.
    EXPECT_LT(p.textWidget.memoryBytes(), huge.size() / 100);
    EXPECT_GT(p.infoWidget.memoryBytes(), huge.size());
}

TEST(ResultsSharedLines, ClearingEitherViewOrBothStartsTheTextViewAfresh) {
    Pair p;
    p.record("1:a", "one");
    p.batch.flush();
    // As the sink does it: the text view first, then the file info view.
    p.text.clear();
    p.info.clear();
    p.record("2:a", "two");
    p.batch.flush();
    EXPECT_EQ(p.text.text(), QStringLiteral("two"));
    // The text view alone: what the file info view holds is not shown again.
    p.text.clear();
    p.batch.flush();
    EXPECT_EQ(p.textWidget.lineCount(), 0);
    p.record("3:a", "three");
    p.batch.flush();
    EXPECT_EQ(p.text.text(), QStringLiteral("three"));
    // The file info view alone, the widget itself: no line of the text view
    // is left to show lines that are gone.
    p.infoWidget.clear();
    EXPECT_EQ(p.textWidget.lineCount(), 0);
    p.textWidget.repaint();
    EXPECT_EQ(p.text.text(), QString());
}

TEST(ResultsSharedLines, LinesPutIntoTheTextViewItselfAreItsOwnUntilTheNextClear) {
    Pair p;
    p.record("1:a", "one");
    p.batch.flush();
    p.textWidget.appendUtf8Lines("mine\n");
    EXPECT_EQ(p.textWidget.text(), QStringLiteral("one\nmine"));
    p.record("2:a", "two");  // the file info view's, not shown here now
    p.batch.flush();
    EXPECT_EQ(p.textWidget.text(), QStringLiteral("one\nmine"));
    EXPECT_EQ(p.info.text(), QStringLiteral("1:a\none\n2:a\ntwo"));
    p.text.clear();
    p.info.clear();
    p.record("3:a", "three");
    p.batch.flush();
    EXPECT_EQ(p.text.text(), QStringLiteral("three"));
}

}  // namespace
