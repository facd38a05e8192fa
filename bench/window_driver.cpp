// A search in the main window, offscreen: opens the list document, types the
// string, presses Start and waits for the search to end, then closes the
// window. Prints the time of the search in the window and the records found.
//
//   QT_QPA_PLATFORM=offscreen window-driver STRING LIST.kvl

#include <QApplication>
#include <chrono>
#include <cstdio>

#include "app/Mainu.h"
#include "tools/Headless.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window-driver STRING LIST.kvl\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    kv::headless::StderrMessages messages;
    kv::TForm1 form({argv[2]}, kv::FormServices{.messages = &messages});
    form.show();
    QCoreApplication::processEvents();
    form.SearchStrEdt()->setText(QString::fromLocal8Bit(argv[1]));
    const auto t0 = std::chrono::steady_clock::now();
    form.Start_Search();
    QCoreApplication::processEvents();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4f s in the window, %llu records\n", s,
                static_cast<unsigned long long>(form.engine().hitCount()));
    form.close();
    return messages.shown > 0 ? 2 : 0;
}
