// The result files are the program's own: held by the descriptors they were
// made with, never reopened by name. Someone who deletes one and puts a file
// or a link of their own in its place gets nothing written through it and
// nothing of theirs read; the program reports it and makes a new file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Faults.h"
#include "platform/Failure.h"
#include "platform/TempFiles.h"
#include "search/StoreFile.h"

namespace {

using kvtest::EngineRig;
using Lines = std::vector<std::string>;

constexpr const char* kForged = "1:/forged\r\nhit forged\r\n";
constexpr const char* kVictim = "precious\r\n";

struct Replacement {
    std::string name;
    // Deletes the file at path and puts something in its place.
    std::function<void(const std::string& path, const std::string& victim)> apply;
};

std::vector<Replacement> replacements() {
    return {
        {"deleted", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); }},
        {"replaced by another's file",
         [](const std::string& p, const std::string&) {
             ::unlink(p.c_str());
             kvtest::writeTo(p, kForged);
             ::chmod(p.c_str(), 0644);
         }},
        {"replaced by a link to another file",
         [](const std::string& p, const std::string& victim) {
             ::unlink(p.c_str());
             EXPECT_EQ(::symlink(victim.c_str(), p.c_str()), 0);
         }},
        // The same file, but a name someone else now controls.
        {"replaced by a link to the file itself, moved",
         [](const std::string& p, const std::string&) {
             const std::string moved = p + ".moved";
             EXPECT_EQ(::rename(p.c_str(), moved.c_str()), 0);
             EXPECT_EQ(::symlink(moved.c_str(), p.c_str()), 0);
         }},
        {"replaced by a hard link to another file",
         [](const std::string& p, const std::string& victim) {
             ::unlink(p.c_str());
             EXPECT_EQ(::link(victim.c_str(), p.c_str()), 0);
         }},
        {"replaced by a FIFO",
         [](const std::string& p, const std::string&) {
             ::unlink(p.c_str());
             ::mkfifo(p.c_str(), 0666);
         }},
    };
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Operation {
    std::string name;
    // The result file the operation uses that is replaced.
    std::function<const kv::StoreFile&(EngineRig&)> target;
    std::function<void(EngineRig&)> run;
};

std::vector<Operation> operations() {
    return {
        {"new search",
         [](EngineRig& r) -> const kv::StoreFile& { return r.engine.resultFiles().TempFile1; },
         [](EngineRig& r) { r.engine.Start_NewSearch("hit"); }},
        {"refine, its input",
         [](EngineRig& r) -> const kv::StoreFile& { return r.engine.resultFiles().TempFile1; },
         [](EngineRig& r) { r.engine.Start_ContSearch("hit"); }},
        {"refine, its output",
         [](EngineRig& r) -> const kv::StoreFile& { return r.engine.resultFiles().TempFile2; },
         [](EngineRig& r) { r.engine.Start_ContSearch("hit"); }},
        {"export",
         [](EngineRig& r) -> const kv::StoreFile& { return r.engine.resultFiles().TempFile1; },
         [](EngineRig& r) { r.engine.SaveResults(r.dir.file("out.txt"), true); }},
    };
}

TEST(ResultFileReplaced, IsReportedNeverUsedAndMadeAnewWithItsRecords) {
    for (const Operation& op : operations()) {
        for (const Replacement& how : replacements()) {
            const std::string what = op.name + ", " + how.name;
            EngineRig rig;
            const std::string data = rig.file("data.txt", "hit one\r\nhit two\r\n");
            const std::string victim = rig.file("victim.txt", kVictim);
            rig.list.append("File=" + data);
            rig.find("hit");
            const std::string found = rig.storedRecords();
            const kv::StoreFile& target = op.target(rig);
            const std::string lost = target.path();
            how.apply(lost, victim);

            try {
                op.run(rig);
                ADD_FAILURE() << what << ": not reported";
            } catch (const kv::Failure& e) {
                EXPECT_EQ(std::string(e.what()),
                          "The result file " + lost +
                              " was deleted or replaced; its results are now in " + target.path())
                    << what;
            }
            // Nothing was written through the replacement, nothing of it read.
            EXPECT_EQ(kvtest::readFile(victim), kVictim) << what;
            EXPECT_EQ(rig.mmo.lines, (Lines{"hit one", "hit two"})) << what;
            EXPECT_FALSE(kvtest::exists(rig.dir.file("out.txt"))) << what;
            EXPECT_FALSE(rig.engine.flags().SearchInProgress) << what;
            // A new private file holds what the lost one held.
            EXPECT_NE(target.path(), lost) << what;
            EXPECT_EQ(target.path().rfind(rig.dir.path() + "/KVN", 0), 0u) << what;
            EXPECT_EQ(modeOf(target.path()), 0600u) << what;
            EXPECT_TRUE(target.intact()) << what;
            if (&target == &rig.engine.resultFiles().TempFile1 && target.intact()) {
                EXPECT_EQ(kvtest::readFile(target.path()), found) << what;
            }

            // The operation runs again, now on the new file.
            rig.messages.shown.clear();
            op.run(rig);
            EXPECT_TRUE(rig.messages.shown.empty()) << what;
            EXPECT_EQ(rig.mmo.lines, (Lines{"hit one", "hit two"})) << what;
            EXPECT_EQ(rig.storedRecords(), found) << what;
            EXPECT_EQ(kvtest::readFile(victim), kVictim) << what;

            // Closing deletes the program's files and nothing else.
            const std::string one = rig.engine.resultFiles().TempFile1.path();
            const std::string two = rig.engine.resultFiles().TempFile2.path();
            rig.engine.FormClose();
            EXPECT_FALSE(kvtest::exists(one)) << what;
            EXPECT_FALSE(kvtest::exists(two)) << what;
            EXPECT_EQ(kvtest::readFile(victim), kVictim) << what;
            if (how.name != "deleted") {
                EXPECT_NE(modeOf(lost), 0u) << what << ": another's file was deleted";
            }
        }
    }
}

TEST(ResultFiles, AreAlwaysPrivateWhateverTheUmask) {
    for (mode_t mask : {0000, 0022, 0077, 0277, 0777}) {
        const mode_t old = ::umask(mask);
        EngineRig rig;
        rig.list.append("File=" + rig.file("f.txt", "hit\r\n"));
        rig.find("hit");
        rig.find("hit");
        ::umask(old);
        for (const kv::StoreFile* f :
             {&rig.engine.resultFiles().TempFile1, &rig.engine.resultFiles().TempFile2}) {
            EXPECT_EQ(modeOf(f->path()), 0600u) << std::oct << mask;
        }
        EXPECT_EQ(rig.storedRecords(), "1:" + rig.dir.file("f.txt") + "\r\nhit\r\n");
    }
}

TEST(ResultFiles, AreNotInheritedByProgramsTheWindowStarts) {
    EngineRig rig;
    for (const kv::StoreFile* f :
         {&rig.engine.resultFiles().TempFile1, &rig.engine.resultFiles().TempFile2}) {
        ASSERT_TRUE(f->valid());
        EXPECT_NE(::fcntl(f->fd(), F_GETFD) & FD_CLOEXEC, 0);
    }
}

TEST(ResultFiles, ClosingDuringASearchDeletesThemAndTheSearchEnds) {
    EngineRig rig;
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += "hit\r\n";
    }
    rig.list.append("File=" + rig.file("f.txt", bytes));
    const std::string one = rig.engine.resultFiles().TempFile1.path();
    const std::string two = rig.engine.resultFiles().TempFile2.path();
    rig.yield.afterLine[3] = [&] { rig.engine.FormClose(); };
    rig.find("hit");
    EXPECT_EQ(rig.yield.lines, 3);
    EXPECT_FALSE(kvtest::exists(one));
    EXPECT_FALSE(kvtest::exists(two));
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

}  // namespace
