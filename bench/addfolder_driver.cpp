// Add Folder with 100,000 files, offscreen: the walk alone, then the walk
// and the adding to the shown file list dialog's list, as OK runs them (the
// list's repaint included). Prints the median and the fastest of RUNS runs,
// for a tree of 100 folders of 1,000 files and for one flat folder.
//
//   QT_QPA_PLATFORM=offscreen addfolder-driver [FOLDER] [RUNS]
//
// FOLDER (default $KV_BENCH_DIR/addfolder, or /tmp/kv-bench/addfolder) gets
// the two trees of empty files the first time.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lists/Filef.h"
#include "lists/FolderScan.h"
#include "platform/FileDescriptor.h"
#include "platform/qt/QtDialogs.h"
#include "tools/Headless.h"

namespace {

constexpr int kFiles = 100000;

void makeFiles(const std::string& folder, int perFolder) {
    const std::string done = folder + "/.made";
    if (std::filesystem::exists(done)) {
        return;
    }
    for (int i = 0; i < kFiles; ++i) {
        const std::string dir =
            perFolder >= kFiles ? folder : folder + "/d" + std::to_string(100 + i / perFolder);
        if (i % perFolder == 0) {
            std::filesystem::create_directories(dir);
        }
        const std::string name = dir + "/file" + std::to_string(100000 + i) + ".txt";
        const kv::FileDescriptor made(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    const kv::FileDescriptor made(::open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

// Median and fastest, in seconds.
std::pair<double, double> timeRuns(int runs, const std::function<void()>& prepare,
                                   const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("KV_BENCH_DIR");
    const std::string folder =
        argc > 1 ? argv[1] : std::string(base != nullptr ? base : "/tmp/kv-bench") + "/addfolder";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QApplication app(argc, argv);
    kv::headless::StderrMessages messages;
    kv::qt::DialogRunner dialogs(nullptr);
    kv::TFileListFrm form(nullptr, dialogs, nullptr, &messages);
    form.show();
    QCoreApplication::processEvents();

    for (const auto& [name, perFolder] : {std::pair{"tree", 1000}, std::pair{"flat", kFiles}}) {
        const std::string root = folder + "/" + name;
        makeFiles(root, perFolder);
        const kv::AddFolderOptions options{"*.txt", true, false};
        std::size_t listed = 0;
        const auto [walk, walkBest] = timeRuns(
            runs, [] {},
            [&] {
                kv::FolderScan scan(options);
                kv::headless::NoYield yield;
                scan.run({root}, yield);
                listed = scan.files().size();
            });
        form.setAddFolderOptions(options);
        const auto [add, addBest] = timeRuns(
            runs,
            [&] {
                form.load({});
                QCoreApplication::processEvents();
            },
            [&] {
                form.addFolders({root});
                QCoreApplication::processEvents();  // the list shows them
            });
        std::printf(
            "%s: %zu files; walk %.3f s (best %.3f); listed and added %.3f s (best %.3f)"
            ", %d in the list\n",
            name, listed, walk, walkBest, add, addBest, form.ListBox1()->count());
    }
    return messages.shown > 0 ? 2 : 0;
}
