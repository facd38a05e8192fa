// The result files are the program's own: unnamed, held by the descriptors
// they were made with, private, not inherited, gone with the program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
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

// Gives 0 when the file cannot be reached, which no test here takes for a private file.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the temporary folder holds besides the test's own files.
Lines strangersIn(const EngineRig& rig, const Lines& own) {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path())) {
        const std::string name = e.path().filename().string();
        // Names in own need not exist, so "out.txt" can be passed for the steps that never export.
        if (std::find(own.begin(), own.end(), name) == own.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// The result files have no name from the moment they are made: whatever the
// program does, and however it ends (here a kill -9 in the middle of a
// search), the temporary folder holds nothing of theirs.
TEST(ResultFiles, HaveNoNameSoNothingIsLeftWhateverEndsTheProgram) {
    const std::vector<std::pair<std::string, std::function<void(EngineRig&)>>> steps = {
        {"start-up", [](EngineRig&) {}},
        {"new search", [](EngineRig& r) { r.find("hit"); }},
        {"refines",
         [](EngineRig& r) {
             r.find("hit");
             for (int i = 0; i < 5; ++i) {
                 r.find("hit");
             }
         }},
        {"back and a branch",
         [](EngineRig& r) {
             r.find("hit");
             r.find("hit");
             r.find("hit");
             r.engine.Previous_Results();
             r.find("two");
         }},
        {"export",
         [](EngineRig& r) {
             r.find("hit");
             r.engine.SaveResults(r.dir.file("out.txt"), true);
         }},
    };
    for (const auto& [what, run] : steps) {
        EngineRig rig;
        rig.list.append("File=" + rig.file("data.txt", "hit one\r\nhit two\r\n"));
        run(rig);
        // Checked while the rig is still alive, so a name that only its cleanup would remove is
        // caught too.
        EXPECT_EQ(strangersIn(rig, {"data.txt", "out.txt"}), Lines{}) << what;
        for (const kv::StoreFile* f :
             {&rig.engine.resultFiles().TempFile1, &rig.engine.resultFiles().TempFile2}) {
            ASSERT_TRUE(f->valid()) << what;
            struct stat st {};
            ASSERT_EQ(::fstat(f->fd(), &st), 0);
            // No links while the descriptor is open: the file lives on without a name, and the
            // system frees it at the last close, even after a kill.
            EXPECT_EQ(st.st_nlink, 0u) << what;
        }
    }

    // The child calls startUp itself after the fork, so the result files belong to the process
    // that is killed.
    EngineRig rig(false);
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
        bytes += "hit\r\n";
    }
    rig.list.append("File=" + rig.file("data.txt", bytes));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rig.engine.startUp();
        // Halfway through the 2000 lines the child reports and then sleeps, so the kill is sure to
        // land inside the search.
        rig.yield.afterLine[1000] = [&] {
            if (::write(ready[1], "x", 1) != 1) {
                ::_exit(3);
            }
            ::pause();
        };
        rig.find("hit");
        // Leaves without running destructors, which would otherwise clean up the folder the parent
        // still uses.
        std::_Exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // Waits for the child's byte. With the parent's writing end closed, a child that dies early
    // gives 0 here instead of a wait without end.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(strangersIn(rig, {"data.txt"}), Lines{});
}

TEST(ResultFiles, AreAlwaysPrivateWhateverTheUmask) {
    // The last two masks take rights from the owner as well: a file asked for with 0600 under 0277
    // would come out as 0400. The mode must therefore hold whatever the mask removes.
    for (mode_t mask : {0000, 0022, 0077, 0277, 0777}) {
        const mode_t old = ::umask(mask);
        EngineRig rig;
        rig.list.append("File=" + rig.file("f.txt", "hit\r\n"));
        rig.find("hit");
        rig.find("hit");
        ::umask(old);
        for (const kv::StoreFile* f :
             {&rig.engine.resultFiles().TempFile1, &rig.engine.resultFiles().TempFile2}) {
            // path() has to lead to the open file although it has no name; otherwise modeOf gives
            // 0 and this fails.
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
        // The flag belongs to each descriptor. Without it a started program would hold the unnamed
        // file open, and its disk space with it.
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
    // Both paths are fetched now because FormClose runs inside the search below.
    const std::string one = rig.engine.resultFiles().TempFile1.path();
    const std::string two = rig.engine.resultFiles().TempFile2.path();
    rig.yield.afterLine[3] = [&] { rig.engine.FormClose(); };
    rig.find("hit");
    // The count stays at 3 of 100 lines: the search stops at the line where the window closed.
    EXPECT_EQ(rig.yield.lines, 3);
    EXPECT_FALSE(kvtest::exists(one));
    EXPECT_FALSE(kvtest::exists(two));
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

}  // namespace
