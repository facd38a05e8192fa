// Lines far longer than a screen: the view lays them out piece by piece, and
// none of that may show in the text, the caret, the selection or copying.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/QtViews.h"
#include "platform/qt/ResultsView.h"
#include "platform/qt/TextDecoding.h"
#include "platform/qt/UiBatch.h"

namespace {

using kv::qt::ResultsView;

// A shown view in a proportional font, where estimated widths are wrong.
struct Long {
    ResultsView view;
    explicit Long(const std::string& bytes, bool wrap = false) {
        view.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        view.resize(400, 200);
        view.setWordWrap(wrap);
        view.setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        view.appendUtf8Lines(bytes);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }
    QWidget* port() { return view.viewport(); }
    // A paint, and what it leaves queued (the scroll bar learning new widths).
    void paint() {
        port()->grab();
        QCoreApplication::processEvents();
    }
    QScrollBar* h() { return view.horizontalScrollBar(); }
    void click(QPoint at, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mouseClick(port(), Qt::LeftButton, m, at);
    }
};

std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) {
        s += unit;
    }
    return s;
}

// Mostly valid UTF-8 of every length, with broken sequences and stray bytes.
std::string mixedBytes(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    const std::vector<std::string> pieces = {
        "a",    "Z",    " ",        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82",
        "\x80", "\xff", "\xf0\x9f", "\xc3",     "\xed\xa0\x80", "\xc0\xaf"};
    std::string s;
    while (s.size() < bytes) {
        s += pieces[random() % pieces.size()];
    }
    return s;
}

struct LineCase {
    const char* name;
    std::string bytes;
};

std::vector<LineCase> longLines() {
    return {
        {"words", repeated("alpha bravo charlie delta ", 40000)},
        {"no spaces", repeated("x", 40000)},
        {"accents, no spaces", "a" + repeated("\xc3\xa9", 20000)},
        {"four-byte characters", "a" + repeated("\xf0\x9f\x98\x80", 10000)},
        {"broken bytes", mixedBytes(40000, 7)},
    };
}

// --- the text -------------------------------------------------------------

TEST(ResultsViewLongLine, TheWholeLineIsThereAndEverySelectionOfItToo) {
    for (const LineCase& c : longLines()) {
        ResultsView view;
        view.appendUtf8Lines("before\n" + c.bytes + "\nafter\n");
        // Bytes outside UTF-8 show as Windows-1252.
        const QString line = kv::qt::decodeBytes(c.bytes.data(), c.bytes.size());
        const QString all = QStringLiteral("before\n") + line + QStringLiteral("\nafter");
        ASSERT_EQ(view.lineCount(), 3) << c.name;
        EXPECT_EQ(view.line(1), line) << c.name;
        EXPECT_EQ(view.text(), all) << c.name;
        ASSERT_EQ(view.textLength(), all.size()) << c.name;
        // Every short selection, wherever the pieces end, and long ones.
        for (qint64 p = 0; p + 3 <= all.size(); ++p) {
            view.select(p, p + 3);
            ASSERT_EQ(view.selectedText(), all.mid(p, 3)) << c.name << " at " << p;
        }
        for (qint64 p = 0; p < all.size() / 2; p += 4099) {
            const qint64 to = all.size() - p / 2;
            view.select(to, p);  // made backwards
            ASSERT_EQ(view.selectedText(), all.mid(p, to - p)) << c.name << " from " << p;
        }
    }
}

TEST(ResultsViewLongLine, TheViewHoldsALongLineInLittleMoreThanItsBytes) {
    const std::string line = repeated("alpha bravo charlie delta ", 20 << 20);
    ResultsView view;
    view.appendUtf8Lines(line);
    EXPECT_EQ(view.textLength(), static_cast<qint64>(line.size()));
    EXPECT_LE(view.memoryBytes(), line.size() + line.size() / 10);
}

TEST(ResultsViewLongLine, AHugeLineGoesInAtOnceAndInOrder) {
    ResultsView view;
    kv::qt::UiBatch batch;
    kv::qt::LinesView lines(&view, &batch);
    const std::string huge = repeated("0123456789", 3 << 20);
    lines.appendLine("first");
    lines.appendLine(huge);
    EXPECT_EQ(view.lineCount(), 2);  // what was pending, then the huge line
    lines.appendLine("last");
    QCoreApplication::processEvents();
    ASSERT_EQ(view.lineCount(), 3);
    EXPECT_EQ(view.line(0), QStringLiteral("first"));
    EXPECT_EQ(view.line(1).size(), qsizetype(huge.size()));
    EXPECT_EQ(view.line(2), QStringLiteral("last"));
    EXPECT_TRUE(lines.hasLines());
}

// --- the caret ------------------------------------------------------------

TEST(ResultsViewLongLine, ArrowsStepThroughEveryCharacterOfTheLine) {
    for (const LineCase& c : longLines()) {
        Long s(c.bytes);
        const QString line = s.view.line(0);
        std::vector<qint64> forward{0};
        while (forward.back() < line.size()) {
            QTest::keyClick(&s.view, Qt::Key_Right);
            ASSERT_GT(s.view.cursorPosition(), forward.back()) << c.name;
            forward.push_back(s.view.cursorPosition());
        }
        // One character at a time; a surrogate pair is one character.
        for (std::size_t i = 1; i < forward.size(); ++i) {
            const qint64 step = forward[i] - forward[i - 1];
            const bool pair = line.at(forward[i - 1]).isHighSurrogate();
            ASSERT_EQ(step, pair ? 2 : 1) << c.name << " at " << forward[i - 1];
        }
        // The caret is on screen wherever it went.
        const QRect caret = s.view.cursorRect(s.view.cursorPosition());
        EXPECT_GE(caret.x(), 0) << c.name;
        EXPECT_LT(caret.x(), s.port()->width()) << c.name;
        for (std::size_t i = forward.size() - 1; i > 0; --i) {
            QTest::keyClick(&s.view, Qt::Key_Left);
            ASSERT_EQ(s.view.cursorPosition(), forward[i - 1]) << c.name;
        }
    }
}

TEST(ResultsViewLongLine, WordsHomeAndEndCrossThePieces) {
    const std::string bytes = repeated("alpha bravo charlie delta ", 40000);
    Long s(bytes);
    const QString line = s.view.line(0);
    qint64 at = 0;
    int words = 0;
    while (at < line.size()) {
        QTest::keyClick(&s.view, Qt::Key_Right, Qt::ControlModifier);
        ASSERT_GT(s.view.cursorPosition(), at);
        at = s.view.cursorPosition();
        // At the start of a word, or at the end of the line.
        ASSERT_TRUE(at == line.size() || line.at(at - 1) == QLatin1Char(' ')) << at;
        ++words;
    }
    EXPECT_EQ(words, line.count(QLatin1Char(' ')));
    QTest::keyClick(&s.view, Qt::Key_Home);
    EXPECT_EQ(s.view.cursorPosition(), 0);
    EXPECT_EQ(s.h()->value(), 0);
    EXPECT_EQ(s.view.cursorRect(0).x(), 4);
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(s.view.selectedText(), line);
    const QRect end = s.view.cursorRect(line.size());
    EXPECT_GT(end.x(), 0);
    EXPECT_LT(end.x(), s.port()->width());
    EXPECT_GE(s.h()->maximum(), s.h()->value());
}

// --- the mouse and copying -----------------------------------------------

TEST(ResultsViewLongLine, ClicksAndDragsFindTheCharacterUnderThePointerAnywhere) {
    const std::string bytes = repeated("MMMMMMM iiiiiii WWWW ", 60000);
    Long s(bytes);
    const QString line = s.view.line(0);
    const int charWidth = QFontMetrics(s.view.font()).maxWidth();
    const int width = s.port()->width();
    // Page by page over the whole line, so over every end of a piece.
    int pages = 0;
    for (int value = 0;; value = std::min(value + width - 40, s.h()->maximum())) {
        s.h()->setValue(value);
        s.paint();
        qint64 last = -1;
        for (int x = 6; x < width - 6; x += 37) {
            s.click(QPoint(x, 5));
            const qint64 at = s.view.cursorPosition();
            ASSERT_GE(at, last) << value << " x " << x;  // left to right
            ASSERT_LE(std::abs(s.view.cursorRect(at).x() - x), charWidth) << value << " x " << x;
            last = at;
        }
        QTest::mousePress(s.port(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 5));
        const qint64 from = s.view.cursorPosition();
        const QPointF end(width - 8, 5);
        QMouseEvent move(QEvent::MouseMove, end, s.port()->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.port(), &move);
        QTest::mouseRelease(s.port(), Qt::LeftButton, Qt::NoModifier, end.toPoint());
        const qint64 to = s.view.cursorPosition();
        ASSERT_GT(to - from, 10) << value;
        ASSERT_EQ(s.view.selectedText(), line.mid(from, to - from)) << value;
        ++pages;
        if (value == s.h()->maximum()) {
            break;
        }
    }
    EXPECT_GT(pages, 100);
    // The last page's selection, copied.
    const qint64 from = std::min(s.view.anchorPosition(), s.view.cursorPosition());
    const qint64 to = std::max(s.view.anchorPosition(), s.view.cursorPosition());
    s.view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line.mid(from, to - from));
    EXPECT_GT(from, line.size() - 100);
}

TEST(ResultsViewLongLine, ScrollingLeftIntoTextNotYetLaidOutKeepsTheTextInPlace) {
    // Wide letters: the estimated width of text not yet laid out is far off.
    // From the end to the start a step at a time, every character on screen
    // moves by exactly the step, also where text to its left is laid out.
    Long s(repeated("MMMMMMM ", 40000));
    QTest::keyClick(&s.view, Qt::Key_End);
    s.paint();
    const int step = s.port()->width() - 60;
    int steps = 0;
    while (s.h()->value() >= step) {
        s.click(QPoint(s.port()->width() / 4, 5));
        const qint64 at = s.view.cursorPosition();
        const int before = s.view.cursorRect(at).x();
        s.h()->setValue(s.h()->value() - step);
        s.paint();
        ASSERT_EQ(s.view.cursorRect(at).x() - before, step) << "step " << steps;
        ++steps;
    }
    EXPECT_GT(steps, 100);
    s.h()->setValue(0);
    s.paint();
    EXPECT_EQ(s.view.cursorRect(0).x(), 4);  // the line starts at the margin
}

// --- painting ---------------------------------------------------------------

int ink(ResultsView& view) {
    const QImage shot = view.viewport()->grab().toImage();
    const QColor paper = view.palette().color(QPalette::Base);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            count += shot.pixelColor(x, y) != paper ? 1 : 0;
        }
    }
    return count;
}

TEST(ResultsViewLongLine, TheTextIsDrawnWhereverTheViewIsScrolled) {
    const std::string bytes = repeated("alpha bravo charlie delta ", 200000);
    for (bool wrap : {false, true}) {
        Long s(bytes, wrap);
        s.view.setFocusPolicy(Qt::NoFocus);
        s.view.clearFocus();
        QScrollBar* bar = wrap ? s.view.verticalScrollBar() : s.h();
        ASSERT_GT(bar->maximum(), 0) << wrap;
        const int full = ink(s.view);
        EXPECT_GT(full, 500) << wrap;
        for (int share : {1, 5, 9, 10}) {
            bar->setValue(bar->maximum() * share / 10);
            EXPECT_GT(ink(s.view), full / 3) << wrap << " at " << share;
        }
    }
}

// Pixels of the highlight colour inside the character cells [from, to).
int marked(ResultsView& view, qint64 from, qint64 to) {
    const QImage image = view.viewport()->grab().toImage();
    int n = 0;
    for (qint64 c = from; c < to; ++c) {
        const QRect cell = view.cursorRect(c).united(view.cursorRect(c + 1));
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = view.cursorRect(c).x() + 1; x < view.cursorRect(c + 1).x(); ++x) {
                n += image.pixelColor(x, y) == QColor(255, 255, 150) ? 1 : 0;
            }
        }
    }
    return n;
}

// A long line is laid out in pieces of 4 KB (here, without spaces, exactly
// 4096 bytes); a string across the edge of two pieces is marked on both
// sides of it, at every split.
TEST(ResultsViewLongLine, AStringAcrossTheEdgeOfTwoPiecesIsHighlighted) {
    const std::string needle = "needle";
    for (qint64 at = 4096 - 5; at <= 4096; ++at) {
        std::string bytes(20000, 'x');
        bytes.replace(static_cast<std::size_t>(at), needle.size(), needle);
        Long s(bytes);
        s.view.setFocusPolicy(Qt::NoFocus);
        s.view.clearFocus();
        s.view.setHighlighter([&](qint64, std::string_view line, bool, bool) {
            std::vector<std::pair<std::size_t, std::size_t>> found;
            for (std::size_t p = line.find(needle); p != std::string_view::npos;
                 p = line.find(needle, p + 1)) {
                found.emplace_back(p, needle.size());
            }
            return found;
        });
        s.view.setCaretPosition(at + 3);
        s.view.ensureCaretVisible();
        s.paint();
        const qint64 end = at + static_cast<qint64>(needle.size());
        if (at < 4096) {
            EXPECT_GT(marked(s.view, at, std::min<qint64>(end, 4096)), 0) << "at " << at;
        }
        if (end > 4096) {
            EXPECT_GT(marked(s.view, 4096, end), 0) << "at " << at;
        }
        EXPECT_EQ(marked(s.view, at - 3, at), 0) << "at " << at;
        EXPECT_EQ(marked(s.view, end, end + 3), 0) << "at " << at;
    }
}

// --- word wrap ----------------------------------------------------------------

TEST(ResultsViewLongLine, WrappedEveryRowBreaksAtAWordAndDownVisitsThemAll) {
    const std::string bytes = repeated("alpha bravo charlie delta ", 40000);
    Long s(bytes, true);
    const QString line = s.view.line(0);
    const int rowH = s.view.cursorRect(0).height();
    int rows = 1;
    qint64 at = 0;
    for (;;) {
        QTest::keyClick(&s.view, Qt::Key_Down);
        const qint64 next = s.view.cursorPosition();
        if (next == line.size() && s.view.cursorRect(next).top() == s.view.cursorRect(at).top()) {
            break;  // the last row: Down goes to the end of the text
        }
        ASSERT_GT(next, at);
        ASSERT_EQ(line.at(next - 1), QLatin1Char(' ')) << next;
        // Each row fits the view and the caret is on screen.
        const QRect caret = s.view.cursorRect(next);
        ASSERT_GE(caret.top(), 0) << next;
        ASSERT_LE(caret.bottom(), s.port()->height()) << next;
        at = next;
        ++rows;
        if (next == line.size()) {
            break;
        }
    }
    EXPECT_GT(rows, 500);
    for (qint64 p = 0; p < line.size(); p += 97) {
        ASSERT_LE(s.view.cursorRect(p).x(), s.port()->width()) << p;
    }
    // Up again, row by row, to the start.
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    for (int k = 0; k < rows + 1; ++k) {
        QTest::keyClick(&s.view, Qt::Key_Up);
    }
    EXPECT_EQ(s.view.cursorPosition(), 0);
    EXPECT_EQ(s.view.cursorRect(0).top(), 0);
    // The bar's arrows move one row, also over the pieces' ends.
    QScrollBar* bar = s.view.verticalScrollBar();
    for (int k = 1; k <= rows / 2; ++k) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ASSERT_EQ(s.view.cursorRect(0).top(), -k * rowH) << k;
    }
}

}  // namespace
