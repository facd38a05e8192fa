// A search in the main window, offscreen: opens the list document, types the
// string, presses Start and waits for the search to end, then closes the
// window. Prints the time of the search in the window, the records found and
// the longest time the window left its events waiting during the search (a
// timer that fires at every turn of the event loop measures it).
//
//   QT_QPA_PLATFORM=offscreen window-driver STRING LIST.kvl

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/Mainu.h"
#include "tests/WindowServices.h"
#include "tools/Headless.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window-driver STRING LIST.kvl\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    kv::headless::StderrMessages messages;
    kv::QtServices qt;
    kv::TForm1 form({argv[2]}, kvtest::windowServices(qt, {.messages = &messages}));
    form.show();
    QCoreApplication::processEvents();
    form.SearchStrEdt()->setText(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    qint64 longestWait = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestWait = std::max(longestWait, now - lastTurn);
        lastTurn = now;
    });
    turns.start();
    clock.start();
    const auto t0 = std::chrono::steady_clock::now();
    form.Start_Search();
    const qint64 end = clock.nsecsElapsed();
    QCoreApplication::processEvents();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    longestWait = std::max(longestWait, end - lastTurn);
    std::printf("%.4f s in the window, %llu records, longest wait for events %.1f ms\n", s,
                static_cast<unsigned long long>(form.engine().hitCount()),
                static_cast<double>(longestWait) / 1e6);
    form.close();
    return messages.shown > 0 ? 2 : 0;
}
