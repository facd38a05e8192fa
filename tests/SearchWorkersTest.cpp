// The threads that read ahead of a new search: what they may not read, the
// memory they hold, and the setting that turns them off.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineRig.h"
#include "TestFiles.h"
#include "search/ReadAhead.h"
#include "search/SearchEngine.h"
#include "search/SearchWorkers.h"
#include "settings/SearchFileKeys.h"

namespace {

// A FIFO whose writer waits in open() until some reader opens it; a FIFO
// opened ahead of the search's turn would let it go.
TEST(SearchWorkers, AFifoIsLeftToTheSearchAndStopBeforeItLeavesItUnopened) {
    kvtest::EngineRig rig(true, {.threads = 4});
    const std::string before = rig.file("a.txt", "hit 1\r\nhit 2\r\n");
    const std::string fifo = rig.dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string after = rig.file("b.txt", "hit 3\r\n");
    for (const std::string& path : {before, fifo, after}) {
        rig.list.append("File=" + path);
    }
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        opened = true;
        if (fd >= 0) {
            ::close(fd);
        }
    });
    // Stop after the first file: b.txt has been read ahead, the FIFO not.
    rig.yield.afterLine[2] = [&] { rig.engine.Stop_Search(); };
    rig.engine.Start_NewSearch("hit");
    EXPECT_EQ(rig.mmo.lines, (std::vector<std::string>{"hit 1", "hit 2"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(opened.load());
    // Without Stop it is refused in its turn, between the two files' records.
    rig.yield.afterLine.clear();
    rig.recorded.run.clear();
    rig.engine.Start_NewSearch("hit");
    EXPECT_EQ(rig.mmo.lines, (std::vector<std::string>{"hit 1", "hit 2", "hit 3"}));
    EXPECT_EQ(rig.messages.shown,
              (std::vector<std::string>{"information: File " + fifo +
                                        " does not exist or can not be opened"}));
    // The writer is let go by a reader of our own.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
}

// Files with many records and with few, under a memory far below theirs: a
// file whose records outgrow its share is read by the search itself, and the
// records are those of the single thread all the same.
TEST(SearchWorkers, ResultsStayWithinTheMemoryAndTheRecordsAreTheSingleThreads) {
    auto run = [](unsigned threads, std::uint64_t* peak, std::uint64_t* limit) {
        kvtest::EngineRig rig(
            true,
            {.bufferSize = 4096, .threads = threads, .aheadMemory = std::uint64_t{512} << 10});
        for (int f = 0; f < 24; ++f) {
            std::string text;
            const int lines = f % 3 == 0 ? 3000 : 20;
            for (int i = 0; i < lines; ++i) {
                text += "file " + std::to_string(f) + " hit line " + std::to_string(i) + "\r\n";
            }
            rig.list.append("File=" + rig.file("f" + std::to_string(f) + ".txt", text));
        }
        rig.engine.Start_NewSearch("hit");
        if (peak != nullptr) {
            *peak = rig.engine.workers()->peakBytes();
            *limit = rig.engine.workers()->resultLimit();
        }
        std::string records = rig.storedRecords();
        for (std::size_t at = 0; (at = records.find(rig.dir.path(), at)) != std::string::npos;) {
            records.replace(at, rig.dir.path().size(), "DIR");
        }
        return std::make_pair(records, rig.recorded.run.size());
    };
    std::uint64_t peak = 0;
    std::uint64_t limit = 0;
    const auto many = run(4, &peak, &limit);
    EXPECT_EQ(many, run(1, nullptr, nullptr));
    // Some files were read ahead; the results held never passed the limit
    // by more than the line each worker has in hand.
    EXPECT_GT(peak, 0U);
    EXPECT_LE(peak, limit + 4 * 4096);
}

// A memory that leaves the results no room: a result that holds a few bytes
// all the same (an empty file's) keeps the workers back until the search
// lets it go, and letting it go must wake them, or the search waits for its
// next file for ever.
TEST(SearchWorkers, ResultsWithNoRoomLeftStillLetTheSearchThrough) {
    kvtest::TempDir dir;
    std::vector<std::shared_ptr<kv::FileJob>> jobs;
    for (int f = 0; f < 40; ++f) {
        const std::string text = f % 4 == 3 ? "hit\r\n" : "";
        jobs.push_back(
            std::make_shared<kv::FileJob>(f, dir.write(std::to_string(f) + ".txt", text)));
    }
    const kv::TextFinder matcher("hit", {}, "", kv::Kernel::Scalar);
    kv::SearchWorkers workers(3);
    ASSERT_EQ(workers.threads(), 3U);
    workers.begin(matcher, {.bufferSize = 4096, .memory = 1});
    EXPECT_EQ(workers.resultLimit(), 0U);
    workers.submit(jobs);
    std::size_t done = 0;
    for (const std::shared_ptr<kv::FileJob>& job : jobs) {
        // Long enough for any worker, short enough that a hang fails.
        if (!workers.wait(*job, std::chrono::seconds(20))) {
            break;
        }
        workers.release(*job);
        ++done;
    }
    workers.end();
    EXPECT_EQ(done, jobs.size());
}

// Far more threads asked for than the memory has buffers for: as many are
// made as leave the results most of it, and the records are the same.
TEST(SearchWorkers, ThreadsBeyondTheMemoryAreNotMade) {
    const std::uint64_t memory = std::uint64_t{1} << 20;
    kvtest::EngineRig rig(true, {.bufferSize = 16384, .threads = 999, .aheadMemory = memory});
    for (int f = 0; f < 30; ++f) {
        rig.list.append("File=" + rig.file(std::to_string(f) + ".txt", "hit\r\n"));
    }
    rig.engine.Start_NewSearch("hit");
    EXPECT_EQ(rig.mmo.lines.size(), 30U);
    ASSERT_NE(rig.engine.workers(), nullptr);
    EXPECT_LT(rig.engine.workers()->threads(), 999U);
    EXPECT_GE(rig.engine.workers()->resultLimit(), memory / 2);
}

// So few descriptors that the workers can hold them all: the search still
// opens every file, as the single thread does, and says none is missing.
TEST(SearchWorkers, DescriptorsTheWorkersHoldAreGivenBackToTheSearch) {
    if (kvtest::kSanitized) {
        // Its checks open a pipe to test memory, and find no descriptor left.
        GTEST_SKIP() << "the sanitizer's own checks need descriptors";
    }
    kvtest::EngineRig rig(true, {.bufferSize = 4096, .threads = 8});
    std::vector<std::string> want;
    const std::string filler(60, 'x');
    for (int f = 0; f < 160; ++f) {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text += filler + "\r\n";
        }
        want.push_back("hit " + std::to_string(f));
        rig.list.append("File=" + rig.file(std::to_string(f) + ".txt", text + want.back()));
    }
    std::size_t open = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The store and its copy, the search's file, and one for the workers.
    rlimit few = before;
    few.rlim_cur = open + 4;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    rig.engine.Start_NewSearch("hit");
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(rig.mmo.lines, want);
    EXPECT_EQ(rig.messages.shown, std::vector<std::string>{});
}

// Under ulimit -v the workers' stacks and arenas could take the space the
// search needs to write its records: none at 70 MB, a few at 1 GB.
TEST(SearchWorkers, AnAddressSpaceLimitLeavesTheSearchHalf) {
    const std::uint64_t mb = std::uint64_t{1} << 20;
    EXPECT_EQ(kv::workersWithinAddressSpace(UINT64_MAX), SIZE_MAX);
    EXPECT_LE(kv::workersWithinAddressSpace(70 * mb), 1U);
    const std::size_t gb = kv::workersWithinAddressSpace(1024 * mb);
    EXPECT_GE(gb, 2U);
    EXPECT_LE(gb * 72 * mb, 512 * mb);
}

TEST(SearchWorkers, OneThreadIsTheSearchAloneWithItsReadAhead) {
    for (const unsigned threads : {1U, 3U}) {
        std::uint64_t asked = 0;
        const kv::ReadAheadRequest count = [&](const std::string&, std::uint64_t most) {
            ++asked;
            return most;
        };
        kvtest::EngineRig rig(true, {.readAheadRequest = &count, .threads = threads});
        for (int f = 0; f < 5; ++f) {
            rig.list.append("File=" + rig.file(std::to_string(f) + ".txt", "a hit\r\n"));
        }
        rig.engine.Start_NewSearch("hit");
        EXPECT_EQ(rig.mmo.lines.size(), 5U);
        EXPECT_EQ(rig.engine.workers() != nullptr, threads > 1);
        EXPECT_EQ(asked > 0, threads == 1) << threads;
    }
}

// The list changed during a yield, as the file list dialog changes it: the
// records are those the single thread finds, whatever was read ahead.
TEST(SearchWorkers, AListChangedDuringTheSearchIsReadAsByTheSingleThread) {
    using Edit = std::vector<int>;  // the files of the new list, by number; -1 a new one
    const std::vector<std::pair<long, Edit>> cases = {
        {2, {0, 2, 3, 4, 5}},         // the next entry removed
        {3, {2, 3, 4, 5}},            // the current one and the one before
        {2, {0, 1, 2, -1, 4, 5}},     // an entry further on names another file
        {4, {0, -1, 1, 2, 3, 4, 5}},  // an entry put in before the current one
        {2, {0, 1, 2, 3, 4, 5, -1}},  // one added at the end: past the count at the start
        {5, {}},                      // the list emptied
        {7, {5, 4, 3, 2, 1, 0}},      // turned round
    };
    auto run = [](unsigned threads, long at, const Edit& edit) {
        kvtest::EngineRig rig(true, {.threads = threads});
        std::vector<std::string> paths;
        for (int f = 0; f < 6; ++f) {
            paths.push_back(
                rig.file("f" + std::to_string(f) + ".txt",
                         "hit " + std::to_string(f) + "a\r\nhit " + std::to_string(f) + "b\r\n"));
            rig.list.append("File=" + paths.back());
        }
        const std::string other = rig.file("other.txt", "hit other\r\n");
        rig.yield.afterLine[at] = [&] {
            rig.list.clear();
            for (const int f : edit) {
                rig.list.append("File=" + (f < 0 ? other : paths[static_cast<std::size_t>(f)]));
            }
        };
        rig.engine.Start_NewSearch("hit");
        std::string text = rig.recorded.run + rig.storedRecords();
        for (std::size_t p = 0; (p = text.find(rig.dir.path(), p)) != std::string::npos;) {
            text.replace(p, rig.dir.path().size(), "DIR");
        }
        return text + std::to_string(rig.yield.lines) + " " + std::to_string(rig.yield.files);
    };
    for (const auto& [at, edit] : cases) {
        const std::string one = run(1, at, edit);
        EXPECT_EQ(run(4, at, edit), one) << "after line " << at;
    }
}

using kvtest::MemorySettings;

TEST(SearchWorkers, TheThreadsSettingTakesACountAndKeepsTheDefaultOtherwise) {
    const std::map<std::string, unsigned> cases = {{"", 0},   {"1", 1}, {"8", 8},  {"0", 0},
                                                   {"-2", 0}, {"x", 0}, {"3 ", 0}, {"99999", 0}};
    for (const auto& [value, want] : cases) {
        MemorySettings ini;
        ini.values["Search/Threads"] = value;
        EXPECT_EQ(kv::readSearchFileSettings(ini).threads, want) << "'" << value << "'";
    }
    EXPECT_EQ(kv::readSearchFileSettings(MemorySettings{}).threads, 0U);
}

}  // namespace
