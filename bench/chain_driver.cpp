// The chain of result sets in the main window, offscreen: a search, a refine
// that keeps every record, then Previous and Next Results RUNS times each
// (the views refilled from the store and shown), and Open Results of the
// same set saved with file info. Prints the median times and the records.
//
//   QT_QPA_PLATFORM=offscreen chain-driver STRING LIST.kvl [RUNS]

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/Mainu.h"
#include "bench/Median.h"
#include "platform/TempFiles.h"
#include "tests/WindowServices.h"
#include "tools/Headless.h"

using kvbench::median;

namespace {

// The command, until the window has shown what it did.
double timed(const std::function<void()>& command) {
    const auto t0 = std::chrono::steady_clock::now();
    command();
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: chain-driver STRING LIST.kvl [RUNS]\n", stderr);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QApplication app(argc, argv);
    kv::headless::StderrMessages messages;
    kv::QtServices qt;
    kv::TForm1 form({argv[2]}, kvtest::windowServices(qt, {.messages = &messages}));
    form.show();
    QCoreApplication::processEvents();
    form.SearchStrEdt()->setText(QString::fromLocal8Bit(argv[1]));
    form.Start_Search();
    form.Start_Search();  // the refine keeps every record
    QCoreApplication::processEvents();
    const auto records = static_cast<unsigned long long>(form.engine().hitCount());

    std::vector<double> back, forward, opened;
    back.reserve(static_cast<std::size_t>(runs));
    forward.reserve(static_cast<std::size_t>(runs));
    opened.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        back.push_back(timed([&] { form.previousResults(); }));
        forward.push_back(timed([&] { form.nextResults(); }));
    }
    const std::string saved = kv::systemTempDir() + "kv-chain-driver-saved.txt";
    form.engine().SaveResults(saved, true);
    for (int i = 0; i < runs; ++i) {
        opened.push_back(timed([&] { form.engine().OpenResults(saved); }));
    }
    kv::removeFile(saved);
    std::printf("%.4f s previous, %.4f s next, %.4f s open results, %llu records, %llu shown\n",
                median(back), median(forward), median(opened), records,
                static_cast<unsigned long long>(form.engine().hitCount()));
    form.close();
    return messages.shown > 0 ? 2 : 0;
}
