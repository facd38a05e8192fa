// Figures for a million results in one results view, offscreen: appending
// them in batches as a search does, the memory they take, and how long the
// view takes to answer while they arrive, to scroll, to switch word wrap and
// to switch views. Goals: appended in under 1 s, no batch (insert and
// events) of 50 ms or more, no step of 100 ms or more, memory within twice
// the text and 32 bytes a line.
//
//   QT_QPA_PLATFORM=offscreen view-figures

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

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

double ms(QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

int figures() {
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
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fputs("view-figures: the window is not shown\n", stderr);
        return 2;
    }
    view->setFocus();
    kv::qt::UiBatch batch;
    kv::qt::LinesView lines(view, &batch);

    // ~80-byte lines of words, numbered so that no two are alike; a batch
    // is made before it is timed.
    std::string made(kBatch * 80, ' ');
    const std::string words =
        " alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lim";
    long textBytes = 0;
    const long before = residentBytes();
    double appendMs = 0;  // appendLine and the batched inserts
    double flushMs = 0;
    double worstBatch = 0;
    int batches = 0;
    for (long first = 0; first < kLines; first += kBatch) {
        const long count = std::min(kBatch, kLines - first);
        for (long k = 0; k < count; ++k) {
            std::snprintf(made.data() + k * 80, 8, "%07d",
                          static_cast<int>((first + k) % 10000000));
            made.replace(static_cast<std::size_t>(k * 80 + 7), words.size(), words);
        }
        QElapsedTimer t;
        t.start();
        for (long k = 0; k < count; ++k) {
            lines.appendLine(std::string_view(made).substr(static_cast<std::size_t>(k * 80), 79));
        }
        QElapsedTimer f;
        f.start();
        batch.flush();
        flushMs += ms(f);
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
    if (view->lineCount() != kLines) {
        std::fputs("view-figures: lines were lost\n", stderr);
        return 2;
    }
    const long budget = 2 * textBytes + 32 * kLines;

    auto timed = [&](auto&& step) {
        QElapsedTimer t;
        t.start();
        step();
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        return ms(t);
    };
    double scrollMs = 0;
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

    if (all.size() != textBytes - 1) {
        std::fputs("view-figures: the text is not whole\n", stderr);
        return 2;
    }
    bool met = appendMs < 1000.0 && worstBatch < 50.0 && resident <= budget &&
               static_cast<long>(view->memoryBytes()) <= budget;
    for (double step : {scrollMs, wrapOnMs, wrapScrollMs, wrapOffMs, switchMs}) {
        met = met && step < 100.0;
    }
    std::printf(
        "goals (appended in < 1000 ms, no batch >= 50 ms, no step >= 100 ms, memory "
        "within the budget): %s\n",
        met ? "met" : "NOT met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return figures();
}
