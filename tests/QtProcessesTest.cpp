// Programs started detached get their words as the bytes they were.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/qt/QtProcesses.h"

namespace {

// Waits for the program to have written its file (it runs on its own).
std::string waitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !kvtest::exists(path + ".done"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return kvtest::exists(path + ".done") ? kvtest::readFile(path) : std::string("(not run)");
}

TEST(QtProcesses, PassesEveryWordAsItsBytes) {
    kvtest::TempDir dir;
    const std::string script =
        dir.write("args.sh",
                  "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done "
                  ">\"$out\"\n: >\"$out.done\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    const std::string out = dir.file("out");
    // A name that is not UTF-8, one with a space, a leading dash, an empty word.
    const std::vector<std::string> words = {script,       out,     "bad\xff\xfename.txt",
                                            "with space", "-dash", ""};
    kv::qt::Processes processes;
    ASSERT_TRUE(processes.startDetached(words));
    EXPECT_EQ(waitForFile(out), "[bad\xff\xfename.txt][with space][-dash][]");
}

TEST(QtProcesses, AProgramThatCannotStartIsReported) {
    kvtest::TempDir dir;
    kv::qt::Processes processes;
    EXPECT_FALSE(processes.startDetached({dir.file("no-such-program")}));
    EXPECT_FALSE(processes.startDetached({}));
    // Not executable.
    const std::string plain = dir.write("plain.sh", "#!/bin/sh\n");
    EXPECT_FALSE(processes.startDetached({plain}));
}

}  // namespace
