// The preview's reading, timed: the lines around a record near the end of a
// file of 1 GB and around a line of 100 MB, the page cache warm; and, with
// the pane offscreen, the longest wait of the event loop while it reads.
//
//   preview-driver FOLDER   (the files are written there once, then reused)

#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/Median.h"
#include "platform/qt/PreviewPane.h"
#include "search/ContextReader.h"
#include "search/Kernel.h"

using kvbench::median;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// 10,700,000 lines of 100 bytes, then the record and two more lines.
std::string bigFile(const std::string& folder) {
    std::string path = folder + "/preview-1g.txt";
    if (!exists(path)) {
        std::ofstream out(path, std::ios::binary);
        const std::string line = std::string(99, 'x') + "\n";
        std::string block;
        for (int i = 0; i < 100000; ++i) {
            block += line;
        }
        for (int i = 0; i < 107; ++i) {
            out << block;
        }
        out << "before\nthe needle near the end\nafter\n";
    }
    return path;
}

std::string longLineFile(const std::string& folder) {
    std::string path = folder + "/preview-100m-line.txt";
    if (!exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << "first\n" << std::string(100u << 20, 'y') << " needle\nlast\n";
    }
    return path;
}

// held: the record's line held around its match, as the pane asks.
double readTime(const std::string& path, std::int64_t line, bool held = false) {
    kv::ContextRequest r;
    r.path = path;
    r.line = line;
    r.before = r.after = 10;
    r.maxLineBytes = 2000;
    if (held) {
        r.firstMatch = [](std::string_view piece, kv::LineEdges /*edges*/) {
            const std::size_t at = piece.find("needle");
            return at == std::string_view::npos
                       ? std::optional<std::pair<std::size_t, std::size_t>>{}
                       : std::optional<std::pair<std::size_t, std::size_t>>{{at, 6}};
        };
        r.matchOverlap = 5;
    }
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const kv::ContextResult result = kv::readContext(r, kv::bestKernel());
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (result.status != kv::ContextResult::Status::Ok) {
            std::fprintf(stderr, "preview-driver: %s: line %lld not read\n", path.c_str(),
                         static_cast<long long>(line));
        }
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview-driver FOLDER\n");
        return 2;
    }
    const std::string big = bigFile(argv[1]);
    const std::string longLine = longLineFile(argv[1]);
    readTime(big, 10700002);  // the page cache warm
    std::printf("== preview, record near the end of 1 GB, warm: %.4f s (median of 7)\n",
                readTime(big, 10700002));
    std::printf("== preview, record on a line of 100 MB, warm: %.4f s (median of 7)\n",
                readTime(longLine, 2));
    std::printf(
        "== preview, record on a line of 100 MB held around its match at the end, warm: %.4f s "
        "(median of 7)\n",
        readTime(longLine, 2, true));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::qt::PreviewPane pane;
    pane.resize(600, 200);
    pane.show();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(1);
    QElapsedTimer shown;
    double seconds = 0;
    QObject::connect(&pane, &kv::qt::PreviewPane::shownChanged, [&] {
        seconds = static_cast<double>(shown.nsecsElapsed()) / 1e9;
        app.quit();
    });
    clock.start();
    // Rapid caret moves first: each replaces the one before.
    for (int i = 0; i < 50; ++i) {
        pane.showRecord(big, 10700002 - i, std::nullopt);
    }
    shown.start();
    pane.showRecord(big, 10700002, std::nullopt);
    app.exec();
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    std::printf(
        "== preview pane, 50 records asked for in a row, the last near the end of 1 GB: shown "
        "%.4f s after it was asked for; longest wait for events %lld ms; peak memory %ld KB\n",
        seconds, static_cast<long long>(worst), use.ru_maxrss);
    return 0;
}
