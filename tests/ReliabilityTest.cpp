// Saves never destroy the previous file: not on a full file system, not when
// the process is killed in the middle of a write.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EngineRig.h"
#include "platform/Failure.h"
#include "settings/DisplayFontKeys.h"
#include "settings/IniFile.h"

namespace {

using kvtest::EngineRig;

// A small tmpfs that fills up; only root may mount one.
struct SmallFileSystem {
    kvtest::TempDir dir;
    bool mounted = false;
    // mounted stays false unless the process is root and the mount works, so a test can skip
    // instead of fail. The size text goes into the tmpfs options, so "256k" becomes "size=256k".
    explicit SmallFileSystem(const char* size) {
        mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0,
                                              (std::string("size=") + size).c_str()) == 0;
    }
    // This body runs before the dir member is destroyed, so the mount is detached before TempDir's
    // own destructor runs. MNT_DETACH lets the unmount go ahead even while something in it is
    // still in use.
    ~SmallFileSystem() {
        if (mounted) {
            ::umount2(dir.path().c_str(), MNT_DETACH);
        }
    }
    // Counts the directory entries, which shows whether a failed save left a temporary file beside
    // the target.
    int files() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
            ++n;
        }
        return n;
    }
};

std::string bigLine(std::size_t n) {
    return std::string(n, 'x');
}

TEST(FullFileSystem, ASaveThatRunsOutOfSpaceLeavesTheOldFileWhole) {
    SmallFileSystem fs("256k");
    if (!fs.mounted) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    const std::string old = std::string(100 * 1024, 'o') + "\r\n";

    // A list document.
    const std::string doc = fs.dir.write("list.kvl", old);
    kv::SearchList list;
    // 4,000 entries of 106 characters are at least 424,000 bytes, more than the whole 262,144-byte
    // file system, so the save must run out of space.
    for (int i = 0; i < 4000; ++i) {
        list.append("File=/" + bigLine(100));
    }
    try {
        list.saveToFile(doc);
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_STREQ(f.what(), "Stream write error");
    }
    EXPECT_EQ(kvtest::readFile(doc), old);
    EXPECT_EQ(fs.files(), 1);

    // Exported results.
    EngineRig rig;
    std::string data;
    // 3,000 matching lines of 106 bytes give 318,000 bytes of results, again more than the file
    // system holds.
    for (int i = 0; i < 3000; ++i) {
        data += "hit " + bigLine(100) + "\r\n";
    }
    rig.list.append("File=" + rig.file("data.txt", data));
    rig.find("hit");
    const std::string out = fs.dir.write("out.txt", old);
    EXPECT_THROW(rig.engine.SaveResults(out, true), kv::Failure);
    EXPECT_EQ(kvtest::readFile(out), old);
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);

    // The settings file.
    const std::string iniPath = fs.dir.write("Kalvan.INI", "[Font]\r\nName=Keep\r\n");
    // The two old files take 204,804 of the 262,144 bytes. The filler asks for more than the rest,
    // and the 204,800-byte value below cannot fit either.
    const std::string filler = fs.dir.write("filler", bigLine(100 * 1024));
    kv::IniFile ini(iniPath);
    try {
        ini.writeString("Font", "Name", bigLine(200 * 1024));
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_STREQ(f.what(), "Unable to write to Kalvan.INI");
    }
    EXPECT_EQ(kvtest::readFile(iniPath), "[Font]\r\nName=Keep\r\n");
}

// Runs save in a child, kills it with SIGKILL while it writes, and gives
// the target as it is afterwards. The kill comes once the child has replaced
// the target at least once, so in the middle of a later save.
std::string killedWhileSaving(const std::string& target, const std::function<void()>& save) {
    // Identifies one state of the target by inode, size and modification time. A file renamed over
    // the target changes the inode, and a write in place changes the size or the time.
    const auto version = [&] {
        struct stat st {};
        ::stat(target.c_str(), &st);
        return std::tuple(st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const auto first = version();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child loops until it is killed, so it does not return into the test runner and run
        // the remaining tests a second time.
        for (;;) {
            save();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (version() == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(version(), first) << "the child never saved";
    ::kill(child, SIGKILL);
    // Waiting for the child's end makes sure that nothing writes to the target while it is read
    // below.
    int status = 0;
    ::waitpid(child, &status, 0);
    return kvtest::readFile(target);
}

TEST(KilledWhileSaving, TheTargetIsAlwaysOneWholeVersion) {
    kvtest::TempDir dir;
    const std::string old = "File=/old.txt\r\n";
    const std::string doc = dir.write("list.kvl", old);
    kv::SearchList list;
    // About 3 MB of entries make a save last long enough for the kill to land inside one.
    for (int i = 0; i < 200000; ++i) {
        list.append("File=/new/" + std::to_string(i));
    }
    // The reference bytes come from an undisturbed save to another file, so the test need not know
    // the exact saved form.
    const std::string whole = [&] {
        const std::string probe = dir.file("probe.kvl");
        list.saveToFile(probe);
        return kvtest::readFile(probe);
    }();
    const std::string after = killedWhileSaving(doc, [&] { list.saveToFile(doc); });
    // Comparing inside EXPECT_TRUE keeps a failure message down to the size instead of megabytes
    // of text.
    EXPECT_TRUE(after == old || after == whole) << "a torn file of " << after.size() << " bytes";

    const std::string iniPath = dir.write("Kalvan.INI", "[File]\r\nLastOpen0=/a.kvl\r\n");
    int n = 0;
    const std::string ini = killedWhileSaving(iniPath, [&] {
        kv::IniFile f(iniPath);
        // The values alternate 20, 10, 20, so each save changes the file. The child counts in its
        // own copy of n, and the parent's stays 0.
        f.writeString("Font", "size", std::to_string(++n % 2 == 0 ? 10 : 20));
    });
    // rfind with position 0 can match only at the start, so this checks that the section written
    // before is still first and unchanged.
    EXPECT_EQ(ini.rfind("[File]\r\nLastOpen0=/a.kvl\r\n", 0), 0u) << ini;
    EXPECT_TRUE(ini.find("size=10\r\n") != std::string::npos ||
                ini.find("size=20\r\n") != std::string::npos ||
                ini == "[File]\r\nLastOpen0=/a.kvl\r\n")
        << ini;
}

TEST(RandomBytes, ListDocumentsAndSettingsFilesLoadWithoutHarm) {
    // The constant seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    kvtest::TempDir dir;
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 4096, '\0');
        for (char& c : bytes) {
            // Mostly the bytes that give the formats their shape.
            const char shapes[] = {'\r', '\n', '=', '[', ']', ';', '\0', ' ', 'a', '\x1A'};
            c = random() % 3 == 0 ? static_cast<char>(random() % 256) : shapes[random() % 10];
        }
        const std::string path = dir.write("r.bin", bytes);
        kv::SearchList list;
        list.loadFromFile(path);
        for (std::size_t i = 0; i < list.count(); ++i) {
            // The length 3 is needed: built from the literal alone, the string would end at the
            // NUL and the search would look for CR and LF only.
            EXPECT_EQ(list.entry(i).find_first_of(std::string("\r\n\0", 3)), std::string::npos);
        }
        kv::IniFile ini(path);
        (void)kv::readDisplayFont(ini, kv::DisplayFont{});
        ini.writeString("Font", "Name", "Arial");
        // A second IniFile made from the path reads the value back, so the check covers what
        // reached the disk after a file of arbitrary bytes was loaded.
        EXPECT_EQ(kv::IniFile(path).readString("Font", "Name", ""), "Arial") << round;
    }
}

}  // namespace
