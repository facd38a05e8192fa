// Figures for a million results: appending them in batches as a search does,
// the memory they take, and how long the view takes to answer while they
// arrive, to scroll, to switch word wrap and to switch views.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/qt/QtViews.h"
#include "platform/qt/ResultsView.h"
#include "platform/qt/UiBatch.h"

namespace {

using kv::qt::ResultsView;

// Reads the second field of statm, the resident pages, and multiplies it by the page size. If the
// file can't be read, the count stays 0 and so does the result.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Reads the timer without restarting it, as fractions of a millisecond.
double ms(QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

TEST(ResultsViewFigures, AMillionLinesAppendScrollWrapAndSwitchInTime) {
    constexpr long kLines = 1'000'000;
    constexpr long kBatch = 4096;  // lines between two event processings

    QWidget window;
    window.resize(591, 300);
    auto* grid = new QGridLayout(&window);
    auto* view = new ResultsView(&window);
    auto* other = new ResultsView(&window);
    for (ResultsView* v : {view, other}) {
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        grid->addWidget(v, 0, 0);
    }
    other->appendUtf8Lines("the other view\n");
    other->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->setFocus();
    kv::qt::UiBatch batch;
    kv::qt::LinesView lines(view, &batch);

    // ~80-byte lines of words, numbered so that no two are alike; a batch
    // is made before it is timed.
    std::string made(kBatch * 80, ' ');
    // These are 72 characters. With the 7 digits in front they make a line of 79 bytes, and its
    // end makes 80, the size of one slot in the buffer.
    const std::string words =
        " alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lim";
    long textBytes = 0;
    // Taken after the buffer for the made lines is allocated and filled, so that buffer doesn't
    // count as growth.
    const long before = residentBytes();
    double appendMs = 0;  // appendLine and the batched inserts
    double flushMs = 0;
    double worstBatch = 0;
    int batches = 0;
    for (long first = 0; first < kLines; first += kBatch) {
        // A million isn't a multiple of 4096: after 244 full batches 576 lines are left for the
        // last one.
        const long count = std::min(kBatch, kLines - first);
        for (long k = 0; k < count; ++k) {
            // The size of 8 leaves room for 7 digits and the closing zero byte. That byte lands at
            // offset 7 of the slot, where the words are written over it next.
            std::snprintf(made.data() + k * 80, 8, "%07d",
                          static_cast<int>((first + k) % 10000000));
            made.replace(static_cast<std::size_t>(k * 80 + 7), words.size(), words);
        }
        QElapsedTimer t;
        t.start();
        for (long k = 0; k < count; ++k) {
            // Takes 79 of the slot's 80 bytes. The total below still adds 80 a line, for the
            // newline that the view's text has between lines.
            lines.appendLine(std::string_view(made).substr(static_cast<std::size_t>(k * 80), 79));
        }
        QElapsedTimer f;
        f.start();
        batch.flush();
        flushMs += ms(f);
        // The outer timer started before the appendLine calls and still runs, so this figure
        // includes the flush.
        appendMs += ms(t);
        textBytes += count * 80;
        // What one processing of events costs, with a user who scrolls and
        // moves the caret now and then while the lines arrive.
        QElapsedTimer e;
        e.start();
        if (++batches % 8 == 0) {
            view->verticalScrollBar()->setValue(static_cast<int>(view->lineCount() / 2));
            QTest::keyClick(view, Qt::Key_Down);
            view->viewport()->repaint();
        }
        QCoreApplication::processEvents();
        worstBatch = std::max(worstBatch, ms(f) + ms(e));
    }
    const long resident = residentBytes() - before;
    ASSERT_EQ(view->lineCount(), kLines);
    // With 80 bytes a line this is 2 x 80,000,000 + 32,000,000 = 192,000,000 bytes.
    const long budget = 2 * textBytes + 32 * kLines;

    // Runs a step, then paints at once and handles what the step left queued, so the time covers
    // the new picture and not only the call.
    auto timed = [&](auto&& step) {
        QElapsedTimer t;
        t.start();
        step();
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        return ms(t);
    };
    double scrollMs = 0;
    // Jumps to the middle, the end, near the start and the start, and keeps the slowest. A value
    // past the bar's maximum is cut to it.
    for (long v : {kLines / 2, kLines - 1, 1234L, 0L}) {
        scrollMs = std::max(
            scrollMs, timed([&] { view->verticalScrollBar()->setValue(static_cast<int>(v)); }));
    }
    view->setFocus();
    scrollMs = std::max(scrollMs, timed([&] { QTest::keyClick(view, Qt::Key_PageDown); }));
    scrollMs =
        std::max(scrollMs, timed([&] { QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier); }));
    view->verticalScrollBar()->setValue(kLines / 3);
    const double wrapOnMs = timed([&] { view->setWordWrap(true); });
    const double wrapScrollMs = timed([&] { view->verticalScrollBar()->setValue(kLines - 1); });
    const double wrapOffMs = timed([&] { view->setWordWrap(false); });
    // Both views sit in the same grid cell. The other one is shown and painted, then this one
    // comes back, so the figure is for a switch there and back.
    const double switchMs = timed([&] {
        other->show();
        view->hide();
        other->viewport()->repaint();
        view->show();
        other->hide();
    });
    QElapsedTimer t;
    t.start();
    const QString all = view->text();
    const double textMs = ms(t);

    std::printf(
        "%ld lines, %ld text bytes: appended in %.0f ms, %.0f ms of it the batched inserts "
        "(worst batch of %ld, insert and events, %.1f ms)\n"
        "memory: %ld bytes resident (%.2f of the budget of 2 x text + 32 per line), %zu held\n"
        "scroll %.1f ms, wrap on %.1f ms, scroll wrapped %.1f ms, wrap off %.1f ms, switch "
        "views %.1f ms, whole text %.0f ms\n",
        kLines, textBytes, appendMs, flushMs, kBatch, worstBatch, resident,
        static_cast<double>(resident) / static_cast<double>(budget), view->memoryBytes(), scrollMs,
        wrapOnMs, wrapScrollMs, wrapOffMs, switchMs, textMs);

    // Newlines stand between lines and not after the last, hence one less than 80 bytes a line.
    EXPECT_EQ(all.size(), textBytes - 1);
    EXPECT_LT(appendMs, 1000.0);
    EXPECT_LT(worstBatch, 50.0);
    EXPECT_LE(resident, budget);
    EXPECT_LE(static_cast<long>(view->memoryBytes()), budget);
    for (double step : {scrollMs, wrapOnMs, wrapScrollMs, wrapOffMs, switchMs}) {
        EXPECT_LT(step, 100.0);
    }
}

}  // namespace
