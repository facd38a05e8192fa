// Prints results from the main window, offscreen, through the real report
// system (status window, layout, PDF writer or preview spool), answering the
// setup dialog itself. Prints:
//   - the time of the whole run;
//   - the longest wait of a 5 ms timer during the run: how long input would
//     have waited for the window;
//   - with --cancel-after MS: the time from the click on Cancel to the end;
//   - with --long-line: RECORDS is the length in bytes of one line without
//     a blank, which the layout has to break by width alone;
//   - the memory the run adds to the window showing the lines (resident,
//     sampled every 5 ms), and the peaks before and after.
//
//   QT_QPA_PLATFORM=offscreen print-driver RECORDS OUT.pdf [--preview] [--cancel-after MS]
//                                          [--long-line]

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Mainu.h"
#include "tests/WindowServices.h"
#include "tools/Headless.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Resident memory now, in KB.
long residentKb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKb() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

struct Setup : kv::IReportSetup {
    kv::ReportSetupChoice choice;
    bool run(const std::string&, kv::ReportSetupChoice& c,
             const std::function<bool(kv::ReportSetupChoice&)>& accept) override {
        c = choice;
        // OK opens the file, as the dialog's does.
        return !accept || accept(c);
    }
};

QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(
            "usage: print-driver RECORDS OUT.pdf [--preview] [--cancel-after MS] [--long-line]\n",
            stderr);
        return 2;
    }
    const long records = std::atol(argv[1]);
    const std::string out = argv[2];
    bool preview = false;
    bool longLine = false;
    int cancelAfter = -1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) {
            preview = true;
        } else if (std::strcmp(argv[i], "--long-line") == 0) {
            longLine = true;
        } else if (std::strcmp(argv[i], "--cancel-after") == 0 && i + 1 < argc) {
            cancelAfter = std::atoi(argv[++i]);
        }
    }
    QApplication app(argc, argv);
    kv::headless::StderrMessages messages;
    kv::QtServices qt;
    Setup setup;
    setup.choice.destination = preview ? kv::ReportSetupChoice::Destination::Preview
                                       : kv::ReportSetupChoice::Destination::File;
    setup.choice.fileName = out;
    // The program's report services with a scripted setup.
    kv::ReportServices services = qt.report();
    services.setup = &setup;
    kv::TForm1 form({}, kvtest::windowServices(qt, {.messages = &messages, .report = &services}));
    form.show();

    // Lines like a search's results: words, a number, now and then a tab.
    std::string lines;
    static const char* words[] = {"alpha", "needle", "office",  "fill", "report", "column",
                                  "value", "search", "printer", "page", "margin", "result"};
    for (long i = 0; longLine && i < records; ++i) {
        lines += words[static_cast<std::size_t>(i) % std::size(words)][i % 5];
    }
    if (longLine) {
        lines += '\n';
    }
    for (long i = 0; !longLine && i < records; ++i) {
        lines += std::to_string(i + 1);
        lines += i % 7 == 0 ? '\t' : ' ';
        for (int w = 0; w < 9; ++w) {
            lines += words[static_cast<std::size_t>(i * 7 + w * 3) % std::size(words)];
            lines += ' ';
        }
        lines += "needle\n";
    }
    form.DisplayMmo()->appendUtf8Lines(lines);
    const double textMb = static_cast<double>(lines.size()) / (1024 * 1024);
    lines.clear();
    lines.shrink_to_fit();
    QCoreApplication::processEvents();
    const long before = peakKb();
    const long residentBefore = residentKb();
    long residentMost = residentBefore;

    // A 5 ms timer stands for the user's input.
    Clock::time_point t0 = Clock::now();
    Clock::time_point lastTick = Clock::now();
    double longestGap = 0;
    double longestAt = 0;  // when it ended, from the start
    bool running = false;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double>(now - lastTick).count();
        if (running) {
            residentMost = std::max(residentMost, residentKb());
        }
        if (running && gap > longestGap) {
            longestGap = gap;
            longestAt = since(t0);
        }
        lastTick = now;
    });
    ticker.start();

    Clock::time_point cancelClicked{};
    bool cancelled = false;
    QTimer watcher;  // clicks Cancel, closes the preview
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (cancelAfter >= 0 && !cancelled && since(t0) * 1000 >= cancelAfter) {
            if (QWidget* status = topLevel("ReportStatus")) {
                cancelled = true;
                cancelClicked = Clock::now();
                status->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
            }
        }
        if (QWidget* shown = topLevel("ReportPreview")) {
            running = false;
            std::printf("preview shown after %.3f s\n", since(t0));
            static_cast<QDialog*>(shown)->reject();
        }
    });
    watcher.start();

    running = true;
    t0 = lastTick = Clock::now();
    form.Print1Click();
    running = false;
    const double total = since(t0);
    struct stat st {};
    const bool written = ::stat(out.c_str(), &st) == 0;
    std::printf(longLine ? "a line of %ld bytes" : "%ld records", records);
    std::printf(": run %.3f s, longest wait for events %.1f ms (ending at %.3f s)", total,
                longestGap * 1000, longestAt);
    if (cancelled) {
        std::printf(", Cancel took effect after %.3f s",
                    std::chrono::duration<double>(Clock::now() - cancelClicked).count());
    }
    std::printf(
        "\nmemory: %ld MB resident with the lines shown, at most %ld MB more during the run (the "
        "text is %.1f MB); peak %ld MB before the run, %ld MB after",
        residentBefore / 1024, (residentMost - residentBefore) / 1024, textMb, before / 1024,
        peakKb() / 1024);
    if (written && !preview) {
        std::printf(", PDF %.1f MB", static_cast<double>(st.st_size) / 1e6);
    }
    std::printf("\n");
    form.close();
    return messages.shown > 0 ? 2 : 0;
}
