// Entries of a search list that name things a search must survive: each
// gives its message or its records, never a hang or a crash.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "platform/FileDescriptor.h"
#include "platform/TempFiles.h"
#include "search/MatchRule.h"

namespace {

using kvtest::EngineRig;
using Lines = std::vector<std::string>;

std::string cannotOpen(const std::string& path) {
    return "information: File " + path + " does not exist or can not be opened";
}

std::string ownResultFile(const std::string& path) {
    return "information: File " + path + " is the program's own result file and is skipped";
}

TEST(BadInput, EachEntryGivesItsMessageOrItsRecords) {
    EngineRig rig;
    struct Case {
        std::string name;
        std::function<std::string(EngineRig&)> make;  // the entry's path
        Lines records;     // text lines found for "hit"; empty: the message instead
        bool own = false;  // the message: one of the program's own result files
    };
    // The result files hold records of "hit" from an earlier search, and the
    // new search writes into the first: reading it would never end.
    const auto store = [](int k) {
        return [k](EngineRig& r) {
            const kv::StoreFile& f =
                k == 1 ? r.engine.resultFiles().TempFile1 : r.engine.resultFiles().TempFile2;
            kvtest::writeTo(f.path(), "1:/x\r\nhit\r\n");
            return f.path();
        };
    };
    const auto throughProc = [](int k) {
        return [k](EngineRig& r) {
            const kv::StoreFile& f =
                k == 1 ? r.engine.resultFiles().TempFile1 : r.engine.resultFiles().TempFile2;
            return "/proc/self/fd/" + std::to_string(f.fd());
        };
    };
    const std::vector<Case> cases = {
        {"missing file", [](EngineRig& r) { return r.dir.file("missing.txt"); }, {}},
        {"folder", [](EngineRig& r) { return r.dir.path(); }, {}},
        {"fifo without a writer",
         [](EngineRig& r) {
             std::string p = r.dir.file("fifo");
             ::mkfifo(p.c_str(), 0600);
             return p;
         },
         {}},
        {"device", [](EngineRig&) { return std::string("/dev/zero"); }, {}},
        {"binary with NUL bytes",
         [](EngineRig& r) {
             return r.file("bin.dat", std::string("\0\0hit\0x\r\n\xff\xfe\0HIT\0", 16));
         },
         {std::string("\0\0hit\0x", 7), std::string("\xff\xfe\0HIT\0", 7)}},
        {"CR CR LF and a lone 0x1A",
         [](EngineRig& r) { return r.file("cr.txt", "hit a\r\r\nhit b\r\x1Ahit never\r\n"); },
         {"hit a", "hit b"}},
        {"blanks, = and non-ASCII bytes in the path",
         [](EngineRig& r) { return r.file("a b=c \xc3\xa9\xff.txt", "one hit\r\n"); },
         {"one hit"}},
        {"the first result file by its path", store(1), {}, true},
        {"the second result file by its path", store(2), {}, true},
        {"the first result file through /proc/self/fd", throughProc(1), {}, true},
        {"the second result file through /proc/self/fd", throughProc(2), {}, true},
        {"a hard link to a result file",
         [](EngineRig& r) {
             std::string p = r.dir.file("hard.txt");
             // An unnamed file gets a name only through its descriptor.
             EXPECT_EQ(::linkat(AT_FDCWD, r.engine.resultFiles().TempFile1.path().c_str(), AT_FDCWD,
                                p.c_str(), AT_SYMLINK_FOLLOW),
                       0);
             return p;
         },
         {},
         true},
        {"a symlink to a result file",
         [](EngineRig& r) {
             std::string p = r.dir.file("soft.txt");
             EXPECT_EQ(::symlink(r.engine.resultFiles().TempFile2.path().c_str(), p.c_str()), 0);
             return p;
         },
         {},
         true},
    };
    for (const Case& c : cases) {
        rig.list.clear();
        rig.messages.shown.clear();
        const std::string path = c.make(rig);
        rig.list.append("File=" + path);
        rig.engine.flags().NewSearchPending = true;
        rig.find("hit");
        if (c.records.empty()) {
            EXPECT_EQ(rig.messages.shown, Lines{c.own ? ownResultFile(path) : cannotOpen(path)})
                << c.name;
            EXPECT_TRUE(rig.mmo.lines.empty()) << c.name;
        } else {
            EXPECT_TRUE(rig.messages.shown.empty()) << c.name;
            EXPECT_EQ(rig.mmo.lines, c.records) << c.name;
            EXPECT_EQ(rig.mmo2.lines.at(0).substr(rig.mmo2.lines.at(0).find(':') + 1), path)
                << c.name;
        }
        EXPECT_FALSE(rig.engine.flags().SearchInProgress) << c.name;
    }
}

// The search goes on after a result file in the list; the store holds only
// what the other files gave.
TEST(BadInput, AResultFileInTheListIsSkippedAndTheSearchGoesOn) {
    EngineRig rig;
    const std::string data = rig.file("data.txt", "hit one\r\n");
    rig.list.append("File=" + rig.engine.resultFiles().TempFile1.path());
    rig.list.append("File=" + data);
    rig.find("hit");
    EXPECT_EQ(rig.messages.shown, Lines{ownResultFile(rig.engine.resultFiles().TempFile1.path())});
    EXPECT_EQ(rig.storedRecords(), "1:" + data + "\r\nhit one\r\n");
    rig.find("one");
    EXPECT_EQ(rig.mmo.lines, Lines{"hit one"});
}

// A file that grows while it is read: what was added after it was opened is
// not read, so a file that grows without end still ends.
TEST(BadInput, AGrowingFileIsReadUpToItsSizeWhenOpened) {
    EngineRig rig(true, {.bufferSize = 8});
    const std::string grows = rig.file("grows.txt", "hit 1\r\nhit 2\r\n");
    rig.list.append("File=" + grows);
    rig.list.append("File=" + grows);
    rig.yield.afterLine[1] = [&] {
        std::FILE* f = std::fopen(grows.c_str(), "ab");
        std::fputs("hit 3\r\nhit 4\r\n", f);
        std::fclose(f);
    };
    rig.find("hit");
    // The second entry opens it grown.
    EXPECT_EQ(rig.mmo.lines, (Lines{"hit 1", "hit 2", "hit 1", "hit 2", "hit 3", "hit 4"}));
}

// Paths whose bytes are special to the store: a 0x1A is an ordinary byte of
// a location line, so refines and exports keep every record after it; a
// path with a line end cannot be stored and is skipped with a message.
TEST(BadInput, PathBytesNeverBreakTheStore) {
    struct Case {
        std::string name;  // of the odd file, in the rig's folder
        bool skipped;
    };
    const std::vector<Case> cases = {
        {"a\x1A"
         "b.txt",
         false},
        {"\x1A"
         "lead.txt",
         false},
        {"end\x1A", false},
        {"cr\rin.txt", true},
        {"lf\nin.txt", true},
        {"crlf\r\n", true},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        const std::string odd = rig.file(c.name, "hit odd\r\n");
        const std::string after = rig.file("after.txt", "hit after\r\n");
        rig.list.append("File=" + odd);
        rig.list.append("File=" + after);
        rig.find("hit");
        std::string want;
        if (c.skipped) {
            EXPECT_EQ(rig.messages.shown, Lines{"information: File " + odd +
                                                " has a line end in its name and is skipped"})
                << c.name;
        } else {
            EXPECT_TRUE(rig.messages.shown.empty()) << c.name;
            want = "1:" + odd + "\r\nhit odd\r\n";
        }
        want += "1:" + after + "\r\nhit after\r\n";
        EXPECT_EQ(rig.storedRecords(), want) << c.name;
        rig.find("hit");  // a refine reads the store back
        EXPECT_EQ(rig.storedRecords(), want) << c.name;
        EXPECT_EQ(rig.mmo.lines.size(), c.skipped ? 1u : 2u) << c.name;
        const std::string out = rig.dir.file("out.txt");
        rig.engine.SaveResults(out, true);
        EXPECT_EQ(kvtest::readFile(out), want) << c.name;
    }
}

TEST(BadInput, AFileDeletedBetweenListingAndReadingIsReported) {
    EngineRig rig;
    const std::string first = rig.file("first.txt", "hit\r\n");
    const std::string doomed = rig.file("doomed.txt", "hit\r\n");
    rig.list.append("File=" + first);
    rig.list.append("File=" + doomed);
    rig.yield.afterLine[1] = [&] { kv::removeFile(doomed); };
    rig.find("hit");
    EXPECT_EQ(rig.messages.shown, Lines{cannotOpen(doomed)});
    EXPECT_EQ(rig.mmo.lines, Lines{"hit"});
}

TEST(BadInput, AnUnreadableFileIsReportedEvenWhenStartedAsRoot) {
    // Permissions do not bind root: the search runs in a child as nobody, in
    // a folder of its own, whatever the mode of TMPDIR.
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    kvtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string own = dir.file("nobody");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    if (root) {
        ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    }
    const std::string locked = dir.write("locked.txt", "hit\r\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const int status = kvtest::runInChild([&] {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            return 3;
        }
        if (::access(own.c_str(), W_OK | X_OK) != 0) {
            return 4;
        }
        const kvtest::ScopedEnv tmp("TMPDIR", own);
        EngineRig rig;
        rig.list.append("File=" + locked);
        rig.find("hit");
        return rig.messages.shown == Lines{cannotOpen(locked)} && rig.mmo.lines.empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: wrong outcome, 3: not run as nobody, 4: nobody cannot reach "
                         << own;
    // What the child made is its own, inside its folder.
    EXPECT_TRUE(std::filesystem::is_empty(own));
}

}  // namespace

namespace {

// One line of 200 MB with the string at its very end.
std::string hugeLineFile(kvtest::EngineRig& rig) {
    std::string path = rig.dir.file("huge.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) {
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fputs("hit\r\nhit\r\n", f);
    std::fclose(f);
    return path;
}

long peakResidentKb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(BadInput, AHugeLineIsOneRecordInBoundedMemory) {
    // Measured in a child, so that other tests' memory does not count.
    const int status = kvtest::runInChild([] {
        kvtest::EngineRig rig;
        rig.mmo.keepText = rig.mmo2.keepText = rig.recorded.keepText = false;
        rig.list.append("File=" + hugeLineFile(rig));
        const long before = peakResidentKb();
        rig.find("HIT");
        const long grown = peakResidentKb() - before;
        const bool found = rig.mmo.sizes == std::vector<std::size_t>{200u * 1024 * 1024 + 3, 3};
#if defined(__SANITIZE_ADDRESS__)
        const bool bounded = true;  // the sanitizer's shadow memory would count
#else
        const bool bounded = grown < 3 * 200 * 1024;  // kB: a small multiple of the line
#endif
        return found && bounded ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(BadInput, StopReachesASearchInsideAHugeLine) {
    EngineRig rig;
    rig.list.append("File=" + hugeLineFile(rig));
    rig.list.append("File=" + rig.file("after.txt", "hit\r\n"));
    rig.yield.duringLongLine = [&] {
        if (rig.yield.midLines == 3) {
            rig.engine.Stop_Search();
        }
    };
    // A short string, and one longer than the vector test takes.
    for (const std::string& needle : {std::string("hit"), std::string(40000, 'x') + "hit"}) {
        rig.yield.midLines = 0;
        rig.find(needle);
        EXPECT_EQ(rig.yield.midLines, 3);  // nothing read on after Stop
        EXPECT_EQ(rig.yield.lines, 0);
        EXPECT_TRUE(rig.mmo.lines.empty());
        EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    }
}

}  // namespace

// Lines of any length: each case gives the records a line-by-line reading by
// the rule would give, through the engine at the default buffer and at a
// small one, and through kvsearch. A line longer than the buffer is held only
// in part, and a matching one is read again for its record.
namespace {

// The lines of the bytes by the reading rule, as a reference.
std::vector<std::string> linesByTheRule(const std::string& bytes) {
    std::vector<std::string> lines;
    const std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t e = text.find_first_of("\r\n", at);
        if (e == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, e - at));
        at = e + (text.compare(e, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// What the store holds after a search for the needle.
std::string storeByTheRule(const std::string& bytes, const std::string& needle,
                           const std::string& path) {
    const kv::Matcher m(needle, kv::bestKernel());
    std::string store;
    const std::vector<std::string> lines = linesByTheRule(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (m.matches(lines[i])) {
            store += std::to_string(i + 1) + ":" + path + "\r\n" + lines[i] + "\r\n";
        }
    }
    return store;
}

struct LongLineCase {
    std::string name;
    std::string bytes;
    std::string needle;
};

std::vector<LongLineCase> longLineCases() {
    const std::size_t mb = 1 << 20;
    const std::size_t edge = 256 * 1024;  // the engine's buffer
    std::vector<LongLineCase> cases = {
        {"a long line without a match, then a match", std::string(3 * mb, 'x') + "\r\nthe hit\r\n",
         "hit"},
        {"the string at the start of a long line", "HIT" + std::string(3 * mb, 'y') + "\ntail",
         "hit"},
        {"the string at the very end of the file", std::string(mb, 'z') + "hit", "hit"},
        {"a 0x1A inside a long line ends the file",
         std::string(mb, 'z') + "hit\x1A" + "hit never\r\n", "hit"},
        {"a long line that matches twice, then short lines",
         "a\r\n" + std::string(mb, 'w') + "hit" + std::string(mb, 'w') + "hit\rb hit\nc\r\n",
         "hit"},
    };
    // The string across the edge of a piece, at every split, at the default
    // buffer; CR LF split across the edge too.
    for (std::size_t back = 0; back <= 4; ++back) {
        std::string bytes(2 * edge - back, 'q');
        bytes += "needle" + std::string(edge, 'q') + "\r\nnext needle\r\n";
        cases.push_back({"the string across an edge, " + std::to_string(back), bytes, "needle"});
        std::string split(2 * edge + 2 - back, 'q');
        split += "\r\nneedle\r\n";
        cases.push_back({"CR LF across an edge, " + std::to_string(back), split, "needle"});
    }
    // A string longer than the vector test takes, found by Two-Way, across
    // the edges of the pieces of a longer line.
    std::string longNeedle;
    for (int i = 0; longNeedle.size() < 5000; ++i) {
        longNeedle += "word" + std::to_string(i) + " ";
    }
    for (std::size_t at : {edge - 2500, 3 * edge - 1}) {
        std::string bytes(4 * edge, '.');
        bytes.replace(at, longNeedle.size(), longNeedle);
        cases.push_back({"a long string in a long line at " + std::to_string(at),
                         "x\r\n" + bytes + "\r\n" + longNeedle.substr(1) + "\r\n", longNeedle});
    }
    return cases;
}

TEST(LongLines, EachLineGivesWhatALineByLineReadingGives) {
    for (std::size_t size : {std::size_t{256 * 1024}, std::size_t{4096}}) {
        kvtest::EngineRig rig(true, {.bufferSize = size});
        rig.recorded.keepText = false;
        const std::string path = rig.dir.file("long.txt");
        rig.list.append("File=" + path);
        for (const LongLineCase& c : longLineCases()) {
            kvtest::writeTo(path, c.bytes);
            rig.yield.lines = 0;
            rig.engine.Start_NewSearch(c.needle);
            const std::string want = storeByTheRule(c.bytes, c.needle, path);
            EXPECT_EQ(rig.storedRecords() == want, true) << c.name << " buffer " << size;
            EXPECT_EQ(rig.mmo.lines.size() * 2, rig.mmo2.lines.size()) << c.name;
            EXPECT_EQ(rig.yield.lines, static_cast<long>(linesByTheRule(c.bytes).size()))
                << c.name << " buffer " << size;
            EXPECT_TRUE(rig.messages.shown.empty()) << c.name;
            // A refine by the same string keeps every record; the export
            // gives them back as they are.
            rig.engine.Start_ContSearch(c.needle);
            EXPECT_EQ(rig.storedRecords() == want, true) << c.name << " refined, buffer " << size;
            const std::string exported = rig.dir.file("export.txt");
            rig.engine.SaveResults(exported, true);
            EXPECT_EQ(kvtest::readFile(exported) == want, true) << c.name << " exported";
        }
    }
}

// A sink that takes every piece of a long text without joining them.
struct PieceCounter : kv::IResultsSink {
    std::vector<std::uint64_t> sizes;
    std::size_t largestPiece = 0;
    void clear() override { sizes.clear(); }
    void file(std::string_view) override {}
    void record(std::string_view, std::string_view text, std::uint64_t) override {
        sizes.push_back(text.size());
    }
    void longRecord(std::string_view, kv::IRecordText& text, std::uint64_t) override {
        std::uint64_t size = 0;
        for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
            size += piece.size();
            largestPiece = std::max(largestPiece, piece.size());
        }
        sizes.push_back(size);
    }
    void finished() override {}
};

// A file of zeros without a line end (a hole: nothing on the disk) with the
// given bytes at its end.
std::string sparseFile(const kvtest::TempDir& dir, const std::string& name, std::uint64_t size,
                       const std::string& tail) {
    std::string path = dir.file(name);
    const kv::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(::pwrite(fd.get(), tail.data(), tail.size(), static_cast<off_t>(size)),
              static_cast<ssize_t>(tail.size()));
    return path;
}

TEST(LongLines, TheEngineHoldsABoundedPartOfAnyLine) {
    if (kvtest::kSanitized) {
        GTEST_SKIP() << "the sanitizer's shadow memory and quarantine would count";
    }
    kvtest::TempDir dir;
    const std::string none = sparseFile(dir, "none.bin", 300u << 20, "");
    const std::string hit = sparseFile(dir, "hit.bin", 200u << 20, "hit\r\nhit\r\n");
    // Measured in a child, so that other tests' memory does not count.
    const int status = kvtest::runInChild([&] {
        const kvtest::ScopedEnv tmp("TMPDIR", dir.path());
        PieceCounter sink;
        kvtest::FakeYield yield;
        kvtest::FakeMessages messages;
        kv::SearchList list;
        list.append("File=" + none);
        list.append("File=" + hit);
        kv::SearchEngine engine({.results = sink, .yield = yield, .messages = messages}, list);
        engine.startUp();
        const long before = peakResidentKb();
        engine.Start_Search("HIT");
        const long grown = peakResidentKb() - before;
        engine.FormClose();
        const bool found = sink.sizes == std::vector<std::uint64_t>{(200u << 20) + 3, 3} &&
                           sink.largestPiece <= 256 * 1024 && messages.shown.empty();
        return !found ? 1 : grown >= 16 * 1024 ? 2 : 0;
    });
    EXPECT_EQ(status, 0) << "1: wrong records, 2: more than 16 MB";
}

// Runs kvsearch with limits on its address space (0: none) and processor
// time; gives its exit status (or 128 + the signal) and the size and last
// bytes of what it wrote.
struct Limited {
    int status = -1;
    std::uint64_t size = 0;
    std::string tail;
};

Limited kvsearchLimited(const std::vector<std::string>& args, rlim_t addressSpace,
                        rlim_t cpuSeconds) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (addressSpace > 0) {
            const rlimit as{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &as);
        }
        const rlimit cpu{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        std::vector<char*> argv{const_cast<char*>(KV_KVSEARCH)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    ::close(out[1]);
    Limited r;
    std::vector<char> buf(1 << 16);
    for (ssize_t n; (n = ::read(out[0], buf.data(), buf.size())) > 0;) {
        r.size += static_cast<std::uint64_t>(n);
        r.tail.append(buf.data(), static_cast<std::size_t>(n));
        if (r.tail.size() > 64) {
            r.tail.erase(0, r.tail.size() - 64);
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(LongLines, KvsearchSearchesHugeLinesWithinASmallMemoryLimit) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string none = sparseFile(dir, "none.bin", 512u << 20, "");
    const std::string hit = sparseFile(dir, "hit.bin", 200u << 20, "hit\r\nhit\r\n");
    const std::string list = dir.write("l.kvl", "File=" + none + "\r\nFile=" + hit + "\r\n");
    // 64 MB of address space: the program and a few buffers, never a line.
    const rlim_t limit = kvtest::kSanitized ? 0 : 64u << 20;
    const Limited r = kvsearchLimited({"--no-file-info", "HIT", list}, limit, 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.size, (200u << 20) + 3 + 2 + 5);
    EXPECT_EQ(r.tail, std::string(64 - 10, '\0') + "hit\r\nhit\r\n");
    // The records saved with file info, opened again and refined.
    const std::string saved = dir.file("saved.txt");
    {
        kvtest::EngineRig rig;
        rig.mmo.keepText = rig.mmo2.keepText = rig.recorded.keepText = false;
        rig.list.append("File=" + hit);
        rig.find("hit");
        rig.engine.SaveResults(saved, true);
    }
    const Limited again =
        kvsearchLimited({"--refine", "HIT", "--no-file-info", "--from-results", saved}, limit, 60);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.size, (200u << 20) + 3 + 2 + 5);
    EXPECT_EQ(again.tail, r.tail);
}

// A long string in a long line whose every other position begins the string
// and fails late: a search that compares the string at each candidate takes
// over a minute for 16 MB and 32,002 bytes, half a minute for 64 MB and 4,096
// bytes; the limit on processor time is many times what a linear search
// needs, even under the sanitizers.
std::vector<LongLineCase> lateFailures() {
    std::vector<LongLineCase> cases;
    for (std::size_t m : {std::size_t{32002}, kv::Matcher::kPairsUpTo}) {
        std::string needle;
        while (needle.size() < m) {
            needle += "ab";
        }
        needle.resize(m);
        std::string run = needle.substr(0, m - 2) + "a";  // one byte short of the string
        std::string line;
        while (line.size() < (m > 4096 ? 16u : 64u) << 20) {
            line += run;
        }
        line += "\r\nx" + needle + "x\r\n";
        cases.push_back({std::to_string(m) + " bytes", line, needle});
    }
    return cases;
}

TEST(LongLines, ALongStringThatFailsLateEverywhereIsSearchedInLinearTime) {
    kvtest::TempDir dir;
    for (const LongLineCase& c : lateFailures()) {
        const std::string path = dir.write("late.txt", c.bytes);
        // Through the engine, in a child under the limit.
        const int status = kvtest::runInChild([&] {
            const rlimit cpu{10, 10};
            ::setrlimit(RLIMIT_CPU, &cpu);
            kvtest::EngineRig rig;
            rig.list.append("File=" + path);
            rig.find(c.needle);
            return rig.mmo2.lines == Lines{"2:" + path, "x" + c.needle + "x"} ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.name << ": " << (status > 128 ? "out of time" : "wrong records");
        // Through kvsearch.
        const std::string list = dir.write("late.kvl", "File=" + path + "\r\n");
        const Limited r = kvsearchLimited({"--no-file-info", c.needle, list}, 0, 10);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.size, c.needle.size() + 4) << c.name;
    }
}

}  // namespace

namespace {

// The kernel's files outside procfs (sysfs, cgroup) say their size is 0 and
// are made as they are read: they are read to their end, as a plain read
// does. The first such file found here with lines that stay the same is
// searched for the start of its first line.
TEST(BadInput, AFileThatReportsSizeZeroIsReadToItsEnd) {
    const std::vector<std::string> candidates = {
        "/sys/fs/cgroup/cgroup.controllers",         "/sys/fs/cgroup/cgroup.max.depth",
        "/sys/fs/cgroup/unified/cgroup.controllers", "/sys/fs/cgroup/pids/pids.max",
        "/sys/fs/cgroup/memory/memory.stat",         "/sys/fs/cgroup/cpu/cpu.stat",
        "/sys/fs/cgroup/pids/cgroup.procs"};
    auto names = [](const std::string& bytes) {
        // Each line's first word: what stays the same from one read to the next.
        std::vector<std::string> words;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
            const std::string line = bytes.substr(at, end - at);
            words.push_back(line.substr(0, line.find(' ')));
            at = end + 1;
        }
        return words;
    };
    for (const std::string& path : candidates) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_size != 0) {
            continue;
        }
        const std::string before = kvtest::readFile(path);
        const std::vector<std::string> lines = names(before);
        if (lines.empty() || lines[0].size() < 3 || names(kvtest::readFile(path)) != lines) {
            continue;
        }
        const std::string needle = lines[0].substr(0, 3);
        std::size_t expected = 0;
        for (const std::string& w : lines) {
            expected += kv::Matcher(needle, kv::bestKernel()).matches(w) ? 1 : 0;
        }
        kvtest::EngineRig rig;
        rig.list.append("File=" + path);
        rig.find(needle);
        EXPECT_EQ(rig.messages.shown, std::vector<std::string>{}) << path;
        EXPECT_GE(rig.engine.hitCount(), expected) << path;
        EXPECT_GT(rig.engine.hitCount(), 0u) << path;
        return;
    }
    GTEST_SKIP() << "no file here reports size 0 outside procfs";
}

}  // namespace
