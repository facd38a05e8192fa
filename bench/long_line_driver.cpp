// One very long matching line in the main window, offscreen: how long the
// search takes until the line is drawn, how long the window goes without
// answering while it runs, how long each step of a user who then reads the
// line takes (keys, scroll bars, word wrap, the other view), and the memory.
//
//   QT_QPA_PLATFORM=offscreen long-line-driver [MB] [--utf8]
//
// The data file (the line between two short ones) is written to $TMPDIR and
// deleted at the end. Goals: shown in under 1 s; no step, and no pause while
// the search runs, of 50 ms or more.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Mainu.h"
#include "platform/qt/ResultsView.h"
#include "tests/WindowServices.h"

namespace {

// Stands in for the window's message boxes, so an unattended run does not wait for a click: each
// text goes to standard error and is counted. A count above zero makes main return 2.
struct Messages : kv::IMessages {
    int shown = 0;
    void say(std::string_view text) {
        ++shown;
        // A string_view need not end in a zero byte, so the length is passed along with the
        // pointer.
        std::fprintf(stderr, "long-line-driver: %.*s\n", static_cast<int>(text.size()),
                     text.data());
    }
    void information(std::string_view text) override { say(text); }
    void warning(std::string_view text) override { say(text); }
    // Answered at once with No, and counted like the other messages.
    kv::Answer confirmYesNoCancel(std::string_view text) override {
        say(text);
        return kv::Answer::No;
    }
    void errorReport(std::string_view message) override { say(message); }
};

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The high-water mark of the whole process, which Linux gives in KB. It does not go down again, so
// it also covers the test line built in memory before the window exists.
long peakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long residentKb() {
    // The first two figures of statm are the total and the resident size in pages; with pages of
    // 4096 bytes each one counts as 4 KB. If the file cannot be read, the result is 0.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Words, with "needle" in the middle; with utf8 every word has an accent.
std::string longLine(std::size_t bytes, bool utf8) {
    const std::string word = utf8 ? "caf\xc3\xa9 na\xc3\xafve " : "alpha bravo charlie delta ";
    std::string line;
    // Each loop overshoots by less than one word, so room for one more word avoids a reallocation.
    line.reserve(bytes + word.size());
    // With 100 bytes and the 26-byte ASCII word, this stops at 52, "needle " ends at 59, the
    // second loop stops at 111, and the resize cuts the line to 100.
    while (line.size() < bytes / 2) {
        line += word;
    }
    line += "needle ";
    while (line.size() < bytes) {
        line += word;
    }
    line.resize(bytes);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mb = 100;
    bool utf8 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--utf8") == 0) {
            utf8 = true;
        } else {
            // Text that is not a number gives 0, which ends in the usage message below. Of several
            // sizes the last one counts.
            mb = static_cast<std::size_t>(std::atol(argv[i]));
        }
    }
    if (mb == 0) {
        std::fputs("usage: long-line-driver [MB] [--utf8]\n", stderr);
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the real name over the six X's in place, so
    // dir names the new folder afterwards.
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvlongXXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string path = dir + "/long.txt";
    {
        // The block closes the stream, so the whole file is written out before the search opens
        // it. The shift turns MB into bytes: 100 becomes 104857600.
        std::ofstream out(path, std::ios::binary);
        out << "a short line\n" << longLine(mb << 20, utf8) << "\nanother short line\n";
    }
    // Keep the window's recent lists and settings away from the user's.
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

    QApplication app(argc, argv);
    Messages messages;
    kv::QtServices qt;
    // Held by pointer so that the window can be destroyed before its folder is deleted. The
    // messages and services it uses are declared earlier and outlive it.
    auto form = std::make_unique<kv::TForm1>(std::vector<std::string>{},
                                             kvtest::windowServices(qt, {.messages = &messages}));
    form->show();
    QCoreApplication::processEvents();
    form->FilesLst().append("File=" + path);
    form->SearchStrEdt()->setText(QStringLiteral("needle"));
    // Taken with the empty window already shown; both later resident figures are differences from
    // this one.
    const long before = residentKb();

    // The longest time between two ticks of a 1 ms timer is the longest the
    // window did not answer.
    QElapsedTimer sinceTick;
    double worstPause = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // A tick can come only when events are processed, so a stretch of work without that shows up
    // as one long gap.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstPause = std::max(worstPause, ms(sinceTick));
        sinceTick.restart();
    });

    QElapsedTimer shown;
    shown.start();
    sinceTick.start();
    ticker.start();
    form->Start_Search();
    QCoreApplication::processEvents();
    kv::qt::ResultsView* view = form->DisplayMmo();
    // repaint draws at once instead of queueing a paint event, so the drawing falls inside the
    // measured time.
    view->viewport()->repaint();
    // Counts the stretch since the last tick, which no later tick will measure. If no tick came at
    // all, this is the whole time.
    worstPause = std::max(worstPause, ms(sinceTick));
    ticker.stop();
    const double showMs = ms(shown);
    const long shownKb = residentKb() - before;

    // Only the long line contains "needle", so anything but one line holding all of the view's
    // text would make the timings meaningless.
    if (view->lineCount() != 1 || view->textLength() != view->line(0).size()) {
        std::fprintf(stderr, "long-line-driver: the view holds %lld lines\n",
                     static_cast<long long>(view->lineCount()));
        return 2;
    }

    // A user reading the line: each step with the repaint it causes.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // k and m are copied because the returned function runs after this call has ended. The view is
    // chosen when the step runs, so keys follow the file info box.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [&, k, m] {
            QTest::keyClick(form->FileInfoCBx()->isChecked() ? form->Displaymmo2() : view, k, m);
        };
    };
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    // The order matters: the boxes are toggled by clicks, so "on" and "off" hold only if both
    // start unchecked, and the vertical steps need word wrap to give the single line several rows.
    const std::vector<Step> steps = {
        {"right", key(Qt::Key_Right)},
        {"ctrl right", key(Qt::Key_Right, Qt::ControlModifier)},
        {"end", key(Qt::Key_End)},
        {"left", key(Qt::Key_Left)},
        {"home", key(Qt::Key_Home)},
        {"bar to the middle", [&] { h->setValue(h->maximum() / 2); }},
        {"bar a page on", [&] { h->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"bar a page back", [&] { h->triggerAction(QAbstractSlider::SliderPageStepSub); }},
        {"bar to the end", [&] { h->setValue(h->maximum()); }},
        {"shift home", key(Qt::Key_Home, Qt::ShiftModifier)},
        {"ctrl home", key(Qt::Key_Home, Qt::ControlModifier)},
        {"word wrap on", [&] { form->WordWrapCBx()->click(); }},
        {"page down", key(Qt::Key_PageDown)},
        {"page down", key(Qt::Key_PageDown)},
        {"down", key(Qt::Key_Down)},
        {"bar to the middle", [&] { v->setValue(v->maximum() / 2); }},
        {"wheel",
         [&] {
             // An angle of -120 is one notch of an ordinary wheel, towards the end of the text.
             QWheelEvent wheel(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)),
                               QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(view->viewport(), &wheel);
         }},
        {"ctrl end", key(Qt::Key_End, Qt::ControlModifier)},
        {"page up", key(Qt::Key_PageUp)},
        {"file info on", [&] { form->FileInfoCBx()->click(); }},
        {"ctrl home", key(Qt::Key_Home, Qt::ControlModifier)},
        {"file info off", [&] { form->FileInfoCBx()->click(); }},
        {"word wrap off", [&] { form->WordWrapCBx()->click(); }},
    };
    view->setFocus();
    double worstStep = 0;
    const char* worstName = "";
    std::string each;
    for (const Step& step : steps) {
        // The time covers the step, the events it queued and a forced repaint of the view then in
        // use.
        QElapsedTimer t;
        t.start();
        step.run();
        QCoreApplication::processEvents();
        (form->FileInfoCBx()->isChecked() ? form->Displaymmo2() : view)->viewport()->repaint();
        const double took = ms(t);
        char figure[64];
        std::snprintf(figure, sizeof figure, "%s%s %.1f", each.empty() ? "" : ", ", step.name,
                      took);
        each += figure;
        if (took > worstStep) {
            worstStep = took;
            worstName = step.name;
        }
    }
    const long afterKb = residentKb() - before;

    std::printf("one line of %zu MB%s: shown in %.0f ms; longest pause while searching %.1f ms\n",
                mb, utf8 ? " (UTF-8)" : "", showMs, worstPause);
    std::printf("steps (ms): %s\n", each.c_str());
    std::printf("worst step %.1f ms (%s)\n", worstStep, worstName);
    std::printf(
        "memory: peak %ld MB; resident %ld MB when shown, %ld MB after the steps; "
        "the two views hold %zu MB\n",
        peakKb() / 1024, shownKb / 1024, afterKb / 1024,
        (form->DisplayMmo()->memoryBytes() + form->Displaymmo2()->memoryBytes()) >> 20);
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    // The verdicts use the unrounded times, so a step of 49.96 ms prints as 50.0 and still meets
    // its goal. A missed goal does not change the exit status.
    std::printf(
        "goals: shown in under 1000 ms %s; every step under 50 ms %s; no pause of 50 ms "
        "or more while searching %s\n",
        verdict(showMs < 1000), verdict(worstStep < 50), verdict(worstPause < 50));
    // The window goes first, as the folder holds its settings and the file it searched.
    form.reset();
    std::filesystem::remove_all(dir);
    return messages.shown > 0 ? 2 : 0;
}
