// Entries of a search list that name things a search must survive: each
// gives its message or its records, never a hang or a crash.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "platform/TempFiles.h"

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
             ::link(r.engine.resultFiles().TempFile1.path().c_str(), p.c_str());
             return p;
         },
         {},
         true},
        {"a symlink to a result file",
         [](EngineRig& r) {
             std::string p = r.dir.file("soft.txt");
             ::symlink(r.engine.resultFiles().TempFile2.path().c_str(), p.c_str());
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
    // Permissions do not bind root: the search runs in a child as nobody.
    kvtest::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string locked = dir.write("locked.txt", "hit\r\n");
    ::chmod(locked.c_str(), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::_Exit(3);
        }
        EngineRig rig;
        rig.list.append("File=" + locked);
        rig.find("hit");
        const bool ok = rig.messages.shown == Lines{cannotOpen(locked)} && rig.mmo.lines.empty();
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
        std::_Exit(found && bounded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
    rig.find("hit");
    EXPECT_EQ(rig.yield.midLines, 3);  // nothing read on after Stop
    EXPECT_EQ(rig.yield.lines, 0);
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

}  // namespace
