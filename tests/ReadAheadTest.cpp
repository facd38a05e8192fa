// Reading ahead for a new search: which entries are asked for and when, the
// bounds of the window, what the kernel is asked, and that an entry changed
// during the search is still read as it then stands.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineRig.h"
#include "TestFiles.h"
#include "lists/SearchList.h"
#include "search/ReadAhead.h"

namespace {

// Answers from a table of file sizes and writes every request down.
struct RecordedRequests {
    std::map<std::string, std::uint64_t> sizes;  // a path not here is missing
    std::string trace;
    std::vector<std::string> paths;
    const kv::ReadAheadRequest request = [this](const std::string& path, std::uint64_t most) {
        trace += " " + path + "/" + std::to_string(most);
        paths.push_back(path);
        const auto it = sizes.find(path);
        return it == sizes.end() ? 0 : std::min(it->second, most);
    };
};

// The window after each step, as "position: requests |".
std::string walk(kv::ReadAhead& ahead, RecordedRequests& r, std::size_t positions) {
    for (std::size_t i = 0; i < positions; ++i) {
        r.trace += (i > 0 ? " " : "") + std::to_string(i) + ":";
        ahead.at(i);
        r.trace += " |";
    }
    return r.trace;
}

TEST(ReadAhead, AsksForEachEntryOnceAsItEntersTheWindow) {
    kv::SearchList list;
    for (const char* e : {"File=p0", "File=p1", "", "File=p3", "p4", "File=p5"}) {
        list.append(e);
    }
    RecordedRequests r;
    r.sizes = {{"p0", 50}, {"p1", 300}, {"p4", 80}, {"p5", 10}};  // p3 is missing
    kv::ReadAhead ahead(list, list.count(), {.entries = 2, .bytes = 1000, .perFile = 100},
                        &r.request);
    // Two positions ahead of the current one; an empty entry is never asked
    // for; a large file only for its start; an entry without "=" by its text.
    EXPECT_EQ(walk(ahead, r, 6),
              "0: p0/100 p1/100 | 1: p3/100 | 2: p4/100 | 3: p5/100 | 4: | 5: |");
}

TEST(ReadAhead, TheByteBudgetHoldsTheWindowBackUntilTheSearchMovesOn) {
    kv::SearchList list;
    RecordedRequests r;
    for (int i = 0; i < 6; ++i) {
        list.append("File=p" + std::to_string(i));
        r.sizes["p" + std::to_string(i)] = 100;
    }
    kv::ReadAhead ahead(list, list.count(), {.entries = 10, .bytes = 250, .perFile = 100},
                        &r.request);
    // At most 250 bytes asked for from the current position on: the third
    // file only for what is left of the budget.
    EXPECT_EQ(walk(ahead, r, 6),
              "0: p0/100 p1/100 p2/50 | 1: p3/100 | 2: p4/100 | 3: p5/50 | 4: | 5: |");
}

TEST(ReadAhead, NeverAsksForAPositionTheSearchCannotReach) {
    kv::SearchList list;
    for (const char* e : {"File=p0", "File=p1", "File=p2", "File=p3"}) {
        list.append(e);
    }
    RecordedRequests r;
    for (const char* p : {"p0", "p1", "p2", "p3", "x2"}) {
        r.sizes[p] = 10;
    }
    // Entries appended after the start (p3 here) are not searched.
    kv::ReadAhead ahead(list, 3, {.entries = 1, .bytes = 1000, .perFile = 100}, &r.request);
    ahead.at(0);
    EXPECT_EQ(r.trace, " p0/100 p1/100");
    // The list shrinks to two entries: nothing past its end.
    list.clear();
    list.append("File=p0");
    list.append("File=p1");
    ahead.at(1);
    EXPECT_EQ(r.trace, " p0/100 p1/100");
    // It grows again: position 2 is searched as it now stands, position 3
    // lies past the count at the start.
    list.append("File=x2");
    list.append("File=p3");
    ahead.at(2);
    EXPECT_EQ(r.trace, " p0/100 p1/100 x2/100");
}

TEST(ReadAhead, NoEntriesAheadAsksForNothing) {
    kv::SearchList list;
    list.append("File=p0");
    RecordedRequests r;
    r.sizes["p0"] = 10;
    kv::ReadAhead ahead(list, 1, {.entries = 0}, &r.request);
    ahead.at(0);
    EXPECT_EQ(r.trace, "");
}

// A search whose list and files change during its yield, with the window
// asking ahead or not: what it reads, shows and says, and what was asked.
struct Changed {
    std::string run;
    std::vector<std::string> messages;
    std::vector<std::string> asked;
    std::string a, b, c, d;
};

Changed searchWhileTheListChanges(std::size_t entriesAhead) {
    Changed out;
    const kv::ReadAheadRequest recorded = [&out](const std::string& path, std::uint64_t most) {
        out.asked.push_back(path);
        return kv::requestFromKernel(path, most);
    };
    kvtest::EngineRig rig(true,
                          {.readAhead = {.entries = entriesAhead}, .readAheadRequest = &recorded});
    out.a = rig.file("a.txt", "hit a1\r\nhit a2\r\n");
    out.b = rig.file("b.txt", "hit b\r\n");
    out.c = rig.file("c.txt", "hit c\r\n");
    out.d = rig.file("d.txt", "hit d\r\n");
    for (const std::string* p : {&out.a, &out.b, &out.c}) {
        rig.list.append("File=" + *p);
    }
    // While a is read: b leaves the list, d joins it, and c is deleted.
    rig.yield.afterLine[1] = [&] {
        rig.list.clear();
        for (const std::string* p : {&out.a, &out.c, &out.d}) {
            rig.list.append("File=" + *p);
        }
        ::unlink(out.c.c_str());
    };
    rig.find("hit");
    out.run = rig.recorded.run;
    out.messages = rig.messages.shown;
    return out;
}

TEST(ReadAhead, AnEntryChangedDuringTheSearchIsReadAsItThenStands) {
    const Changed ahead = searchWhileTheListChanges(8);
    const Changed none = searchWhileTheListChanges(0);
    const std::string expected = "clear\nfile " + ahead.a + "\n1 1:" + ahead.a +
                                 "|hit a1\n2 2:" + ahead.a + "|hit a2\nfile " + ahead.c +
                                 "\nfile " + ahead.d + "\n3 1:" + ahead.d + "|hit d\nfinished\n";
    EXPECT_EQ(ahead.run, expected);
    EXPECT_EQ(ahead.messages, std::vector<std::string>{"information: File " + ahead.c +
                                                       " does not exist or can not be opened"});
    // b and c were asked for before the change, d never: what was asked for
    // changes nothing of what is read.
    EXPECT_EQ(ahead.asked, (std::vector<std::string>{ahead.a, ahead.b, ahead.c}));
    EXPECT_TRUE(none.asked.empty());
    EXPECT_EQ(none.run.size(), ahead.run.size());
    EXPECT_EQ(none.messages.size(), 1u);
}

TEST(ReadAhead, TheKernelIsAskedOnlyForRegularFilesAndNeverWaitedFor) {
    kvtest::TempDir dir;
    const std::string file = dir.write("f.txt", std::string(1000, 'x'));
    const std::string empty = dir.write("empty.txt", "");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::uint64_t most;
        std::uint64_t asked;
    };
    const std::vector<Case> cases = {
        {file, 10, 10},        {file, 5000, 1000},   {file, 0, 0},
        {empty, 100, 0},       {dir.path(), 100, 0}, {dir.file("missing"), 100, 0},
        {fifo, 100, 0},  // opening it would wait for a writer
        {"/dev/null", 100, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::requestFromKernel(c.path, c.most), c.asked) << c.path << " " << c.most;
    }
}

// The pages of [0, size) of the file that are in memory.
std::size_t residentPages(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        return 0;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    std::size_t n = 0;
    if (::mincore(map, size, in.data()) == 0) {
        for (unsigned char v : in) {
            n += v & 1u;
        }
    }
    ::munmap(map, size);
    return n;
}

// Writes a file and drops its pages from memory; false when the file system
// keeps them anyway.
bool writeEvicted(const std::string& path, std::size_t size) {
    kvtest::writeTo(path, std::string(size, 'x'));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return residentPages(path, size) == 0;
}

// Waits a bounded time for the reads the kernel started; the pages resident.
std::size_t residentOnceRead(const std::string& path, std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t resident = 0;
    while ((resident = residentPages(path, size)) < size / page &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return resident;
}

TEST(ReadAhead, TheKernelReadsTheWholeStretchAskedFor) {
    kvtest::TempDir dir;
    // Larger than one request of the kernel's may be, on any system.
    constexpr std::size_t kSize = 24u << 20;
    const std::string path = dir.file("big.txt");
    if (!writeEvicted(path, kSize)) {
        GTEST_SKIP() << "the file system of " << dir.path() << " keeps its files in memory";
    }
    EXPECT_EQ(kv::requestFromKernel(path, kSize), kSize);
    EXPECT_EQ(residentOnceRead(path, kSize),
              kSize / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
}

// What the thread has made, waited for a bounded time until there are n.
std::vector<std::pair<std::uint64_t, std::uint64_t>> madeBy(kv::ReadAheadThread& thread,
                                                            std::size_t n) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> made;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (made.size() < n && std::chrono::steady_clock::now() < until) {
        for (const auto& m : thread.takeMade()) {
            made.push_back(m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return made;
}

TEST(ReadAheadThread, ItsRequestsReachTheKernel) {
    kvtest::TempDir dir;
    constexpr std::size_t kSize = 1u << 20;
    const std::string a = dir.file("a.txt");
    const std::string b = dir.file("b.txt");
    if (!writeEvicted(a, kSize) || !writeEvicted(b, kSize)) {
        GTEST_SKIP() << "the file system of " << dir.path() << " keeps its files in memory";
    }
    const auto pages = kSize / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    kv::ReadAheadThread thread;
    thread.request(1, a, kSize);
    thread.request(2, b, kSize / 2);
    EXPECT_EQ(madeBy(thread, 2),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, kSize}, {2, kSize / 2}}));
    EXPECT_EQ(residentOnceRead(a, kSize), pages);
    EXPECT_GE(residentOnceRead(b, kSize / 2), pages / 2);
}

// Advice written down instead of given; the first one can be held up.
struct HeldAdvice {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::uint64_t>> given;
    bool holdFirst = false;
    bool released = false;
    kv::ReadAheadThread::Advise advise() {
        return [this](const std::string& path, std::uint64_t bytes) {
            std::unique_lock<std::mutex> lock(mutex);
            given.emplace_back(path, bytes);
            changed.notify_all();
            if (holdFirst && given.size() == 1) {
                changed.wait(lock, [this] { return released; });
            }
        };
    }
    // Waits a bounded time for n pieces of advice.
    std::size_t waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return given.size() >= n; });
        return given.size();
    }
    std::size_t count() {
        const std::lock_guard<std::mutex> lock(mutex);
        return given.size();
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(ReadAheadThread, MakesTheRequestsInOrderAndSaysWhatEachAskedFor) {
    kvtest::TempDir dir;
    const std::string a = dir.write("a", std::string(10, 'x'));
    const std::string b = dir.write("b", std::string(20, 'x'));
    const std::string c = dir.write("c", std::string(30, 'x'));
    const std::string empty = dir.write("empty", "");
    HeldAdvice advice;
    kv::ReadAheadThread thread(advice.advise());
    // Only regular files with bytes are advised, for their start.
    const std::vector<std::pair<std::string, std::uint64_t>> asked = {
        {a, 25},           {dir.path(), 25}, {b, 25}, {dir.file("missing"), 25},
        {"/dev/null", 25}, {empty, 25},      {c, 25}, {a, 0}};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        thread.request(i, asked[i].first, asked[i].second);
    }
    EXPECT_EQ(madeBy(thread, asked.size()),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                  {0, 10}, {1, 0}, {2, 20}, {3, 0}, {4, 0}, {5, 0}, {6, 25}, {7, 0}}));
    const std::lock_guard<std::mutex> lock(advice.mutex);
    EXPECT_EQ(advice.given,
              (std::vector<std::pair<std::string, std::uint64_t>>{{a, 10}, {b, 20}, {c, 25}}));
}

TEST(ReadAheadThread, StoppingDropsWhatIsQueuedAndTheRequestBeingMadeEnds) {
    kvtest::TempDir dir;
    const std::string f = dir.write("f", "bytes");
    HeldAdvice advice;
    advice.holdFirst = true;
    {
        kv::ReadAheadThread thread(advice.advise());
        for (std::uint64_t i = 0; i < 4; ++i) {
            thread.request(i, f, 100);
        }
        ASSERT_EQ(advice.waitFor(1), 1u);  // the first is being made, three wait
        thread.stop();
        advice.release();
    }  // the thread has ended here
    const std::lock_guard<std::mutex> lock(advice.mutex);
    EXPECT_EQ(advice.given.size(), 1u);
}

TEST(ReadAheadThread, TheWindowCountsARequestAtItsMostUntilItIsMade) {
    kvtest::TempDir dir;
    kv::SearchList list;
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(dir.write("p" + std::to_string(i), std::string(10, 'x')));
        list.append("File=" + files.back());
    }
    HeldAdvice advice;
    advice.holdFirst = true;  // nothing is made until released
    kv::ReadAheadThread thread(advice.advise());
    kv::ReadAhead ahead(list, list.count(), {.entries = 10, .bytes = 250, .perFile = 100}, nullptr,
                        &thread);
    // 100, 100 and the 50 left: three files, though each holds 10 bytes.
    ahead.at(0);
    ASSERT_EQ(advice.waitFor(1), 1u);  // the first is being made and held
    EXPECT_EQ(thread.waiting(), 2u);
    // The first passed: its 100 are free again, for one more.
    ahead.at(1);
    EXPECT_EQ(thread.waiting(), 3u);
    advice.release();
    // Once the thread has made them, their true sizes leave room for the rest.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (advice.count() < 6 && std::chrono::steady_clock::now() < until) {
        ahead.at(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    expected.reserve(files.size());
    for (const std::string& f : files) {
        expected.emplace_back(f, 10);
    }
    const std::lock_guard<std::mutex> lock(advice.mutex);
    EXPECT_EQ(advice.given, expected);
}

}  // namespace
