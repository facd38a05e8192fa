#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"
#include "platform/Failure.h"
#include "settings/IniFile.h"

namespace {

// Each test gets its own settings folder.
struct Settings {
    kvtest::TempDir dir;
    kvtest::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path()};
    std::string path() const { return dir.file("Kalvan.INI"); }
    void write(std::string_view text) const { kvtest::writeTo(path(), text); }
    std::string text() const { return kvtest::readFile(path()); }
};

TEST(SettingsFile, LivesInTheConfigFolderWhateverTheCurrentDirectory) {
    kvtest::TempDir home;
    kvtest::ScopedEnv h("HOME", home.path());
    {
        kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/else/");
        EXPECT_EQ(kv::settingsFilePath(), "/somewhere/else/Kalvan.INI");
    }
    for (const char* notAbsolute : {"", "relative/dir"}) {
        kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", notAbsolute);
        EXPECT_EQ(kv::settingsFilePath(), home.path() + "/.config/Kalvan.INI") << notAbsolute;
    }

    // A write from another current directory reaches the same file, and the
    // missing config folder is made.
    kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", "");
    ::unsetenv("XDG_CONFIG_HOME");
    const auto cwd = std::filesystem::current_path();
    kvtest::TempDir elsewhere;
    std::filesystem::current_path(elsewhere.path());
    kv::IniFile().writeString("File", "LastOpen0", "/a.kvl");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(kvtest::readFile(home.path() + "/.config/Kalvan.INI"),
              "[File]\r\nLastOpen0=/a.kvl\r\n");
    EXPECT_FALSE(kvtest::exists(elsewhere.file("Kalvan.INI")));
    EXPECT_EQ(kv::IniFile().readString("file", "lastopen0", ""), "/a.kvl");
}

struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    std::string expected;
};

TEST(SettingsFile, ReadsKeysByTheirSectionWithoutRegardToCase) {
    const std::string longValue(2000, 'v');
    const std::string common =
        "Top=outside\r\n"
        "[Font]\r\n"
        "; Name=commented\r\n"
        "Name=Courier New\r\n"
        "  size = 12\r\n"
        "Name=second\r\n"
        "empty=\r\n"
        "quoted=\"x\"  \r\n"
        "no value line\r\n"
        "\r\n"
        "[ PageSetup ]\n"
        "Units=Inch\n"
        "[File]\r\n"
        "LastOpen0=/a=b.kvl\r\n"
        "long=" +
        longValue + "\r\n";
    const std::vector<ReadCase> cases = {
        {"plain key", "", "Font", "Name", "Courier New"},
        {"case of names", "", "fONT", "NAME", "Courier New"},
        {"blanks around the key, value kept", "", "Font", "size", " 12"},
        {"present and empty", "", "Font", "empty", ""},
        {"quotes and blanks kept", "", "Font", "quoted", "\"x\"  "},
        {"LF lines, blanks in the brackets", "", "PageSetup", "Units", "Inch"},
        {"value after the first =", "", "File", "LastOpen0", "/a=b.kvl"},
        {"value cut at 1023", "", "File", "long", longValue.substr(0, 1023)},
        {"missing key", "", "Font", "bold", "DEF"},
        {"key of an earlier section", "", "File", "Units", "DEF"},
        {"key of a later section", "", "Font", "LastOpen0", "DEF"},
        {"outside every section", "", "Font", "Top", "DEF"},
        {"a comment is no key", "", "Font", "; Name", "DEF"},
        {"missing section", "", "Colors", "Name", "DEF"},
    };
    Settings s;
    s.write(common);
    kv::IniFile ini;
    for (const ReadCase& c : cases) {
        EXPECT_EQ(ini.readString(c.section, c.key, "DEF"), c.expected) << c.name;
    }
}

TEST(SettingsFile, AMissingOrUnreadableFileReadsAsDefaults) {
    Settings s;
    EXPECT_EQ(kv::IniFile().readString("Font", "Name", "System"), "System");
    EXPECT_FALSE(kvtest::exists(s.path())) << "reading creates nothing";
    ASSERT_EQ(::mkdir(s.path().c_str(), 0700), 0);  // a folder in its place
    EXPECT_EQ(kv::IniFile().readString("Font", "Name", "System"), "System");
}

struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(SettingsFile, WritesOneKeyAndKeepsEverythingElse) {
    const std::vector<WriteCase> cases = {
        {"new file", nullptr, "File", "LastOpen0", "/a.kvl", "[File]\r\nLastOpen0=/a.kvl\r\n"},
        {"existing key replaced in place", "[Font]\r\nsize=10\r\nName=System\r\n", "font", "SIZE",
         "12", "[Font]\r\nsize=12\r\nName=System\r\n"},
        {"blanks before = kept", "[Font]\r\nsize = 10\r\n", "Font", "size", "9",
         "[Font]\r\nsize =9\r\n"},
        {"missing key at the end of its section",
         "[Font]\r\nName=System\r\n\r\n[File]\r\nLastOpen0=\r\n", "Font", "bold", "1",
         "[Font]\r\nName=System\r\nbold=1\r\n\r\n[File]\r\nLastOpen0=\r\n"},
        {"missing section at the end", "; mine\r\n[Font]\r\nName=System\r\n", "PageSetup", "Units",
         "MM", "; mine\r\n[Font]\r\nName=System\r\n\r\n[PageSetup]\r\nUnits=MM\r\n"},
        {"no line end at the end", "[Font]\r\nName=System", "Font", "size", "10",
         "[Font]\r\nName=System\r\nsize=10\r\n"},
        {"lone CR line ends only", "[File]\rx=1\r", "Font", "Name", "A",
         "[File]\rx=1\r\n\r\n[Font]\r\nName=A\r\n"},
        {"LF file stays LF", "[Font]\nName=System\n", "Font", "size", "10",
         "[Font]\nName=System\nsize=10\n"},
        // Found by fuzzing: the new key ran on from a lone CR.
        {"lone CR at the end", "[Font]\r\nName=System\r", "Font", "size", "10",
         "[Font]\r\nName=System\r\nsize=10\r\n"},
        {"unknown keys and comments kept", "[File]\r\nOther=1\r\n; note\r\nLastOpen0=/x\r\n",
         "File", "LastOpen0", "", "[File]\r\nOther=1\r\n; note\r\nLastOpen0=\r\n"},
        {"empty section gets the key", "[File]\r\n[Font]\r\n", "File", "LastOpen0", "/a",
         "[File]\r\nLastOpen0=/a\r\n[Font]\r\n"},
    };
    for (const WriteCase& c : cases) {
        Settings s;
        if (c.before != nullptr) {
            s.write(c.before);
        }
        kv::IniFile ini;
        ini.writeString(c.section, c.key, c.value);
        EXPECT_EQ(s.text(), c.after) << c.name;
        EXPECT_EQ(ini.readString(c.section, c.key, "DEF"), c.value) << c.name;
        EXPECT_EQ(kv::IniFile().readString(c.section, c.key, "DEF"), c.value) << c.name;
    }
}

TEST(SettingsFile, TwoWritersOfOneFileLoseNothing) {
    Settings s;
    kv::IniFile first;
    kv::IniFile second;
    first.writeString("Font", "Name", "Arial");
    second.writeString("File", "LastOpen0", "/b.kvl");
    first.writeString("Font", "size", "12");
    EXPECT_EQ(s.text(), "[Font]\r\nName=Arial\r\nsize=12\r\n\r\n[File]\r\nLastOpen0=/b.kvl\r\n");
}

TEST(SettingsFile, TwoProcessesWritingAtOnceLoseNothing) {
    Settings s;
    constexpr int kKeys = 40;
    std::vector<pid_t> children;
    for (const char* section : {"Font", "File"}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                for (int i = 0; i < kKeys; ++i) {
                    kv::IniFile().writeString(section, "key" + std::to_string(i),
                                              std::to_string(i));
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    kv::IniFile ini;
    for (const char* section : {"Font", "File"}) {
        for (int i = 0; i < kKeys; ++i) {
            EXPECT_EQ(ini.readString(section, "key" + std::to_string(i), "lost"), std::to_string(i))
                << section << i;
        }
    }
}

void expectRefused(kv::IniFile& ini, std::string_view value = "x") {
    try {
        ini.writeString("File", "LastOpen0", value);
        ADD_FAILURE() << "the write was not refused";
    } catch (const kv::Failure& f) {
        EXPECT_STREQ(f.what(), "Unable to write to Kalvan.INI");
    }
}

TEST(SettingsFile, ARefusedWriteThrowsAndLeavesTheFileWhole) {
    {
        Settings s;  // a folder where the file should be
        ASSERT_EQ(::mkdir(s.path().c_str(), 0700), 0);
        kv::IniFile ini;
        expectRefused(ini);
    }
    {
        Settings s;  // a line break would make a second line of the file
        s.write("[File]\r\nLastOpen0=/a\r\n");
        kv::IniFile ini;
        expectRefused(ini, "/x\r\nLastOpen1=/y");
        expectRefused(ini, "/x\ny");
        expectRefused(ini, "/x\ry");
        EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/a\r\n");
    }
    if (::geteuid() != 0) {  // root writes read-only files
        Settings s;
        s.write("[File]\r\nLastOpen0=/a\r\n");
        ASSERT_EQ(::chmod(s.path().c_str(), 0444), 0);
        kv::IniFile ini;
        expectRefused(ini);
        EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/a\r\n");
    }
}

// Another program holds its lock on the file (as `flock Kalvan.INI sleep 20`
// would) until told to let go, or for ten seconds at most. With
// letGoOnOpen it lets go a tenth of a second after someone else opens the
// file, as a writer does before it asks for the lock.
struct ForeignLock {
    pid_t pid = -1;
    int tell[2] = {-1, -1};
    int ready[2] = {-1, -1};
    explicit ForeignLock(const std::string& path, bool letGoOnOpen = false) {
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(tell), 0);
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0600);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            const int watch = letGoOnOpen ? ::inotify_init1(IN_CLOEXEC) : -1;
            const bool watching =
                !letGoOnOpen ||
                (watch >= 0 && ::inotify_add_watch(watch, path.c_str(), IN_OPEN) >= 0);
            char c = locked && watching ? 'y' : 'n';
            [[maybe_unused]] const auto toldLocked = ::write(ready[1], &c, 1);
            if (letGoOnOpen) {
                pollfd w{watch, POLLIN, 0};
                // The open seen while the lock is held; then a writer's first
                // try for the lock fails, and only waiting gets it.
                c = ::poll(&w, 1, 10000) == 1 ? 'o' : 'n';
                ::usleep(100 * 1000);
                [[maybe_unused]] const auto toldOpened = ::write(ready[1], &c, 1);
                ::_exit(0);
            }
            pollfd p{tell[0], POLLIN, 0};
            ::poll(&p, 1, 10000);
            ::_exit(0);
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
    }
    // With letGoOnOpen: whether it saw the file opened while it held the lock.
    bool sawAnOpenWhileLocked() const {
        char c = 0;
        return ::read(ready[0], &c, 1) == 1 && c == 'o';
    }
    ~ForeignLock() {
        [[maybe_unused]] const auto written = ::write(tell[1], "x", 1);
        ::waitpid(pid, nullptr, 0);
        for (int fd : {tell[0], tell[1], ready[0], ready[1]}) {
            ::close(fd);
        }
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
};

// Anyone who can read the settings can lock them: such a lock holds up no
// write. The program's own lock file is the owner's alone.
TEST(SettingsFile, ALockOnTheSettingsThemselvesHoldsUpNoWrite) {
    Settings s;
    s.write("[File]\r\nLastOpen0=/a\r\n");
    ::chmod(s.path().c_str(), 0644);
    kv::IniFile ini;
    {
        ForeignLock reader(s.path());
        ini.writeString("File", "LastOpen0", "/b");
        EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/b\r\n");
    }
    struct stat st {};
    ASSERT_EQ(::lstat((s.path() + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // A lock file others may open, or a link in its place, is no lock: the
    // write is refused and the settings stay as they were.
    ::chmod((s.path() + ".lock").c_str(), 0666);
    expectRefused(ini);
    ::unlink((s.path() + ".lock").c_str());
    ASSERT_EQ(::symlink(s.path().c_str(), (s.path() + ".lock").c_str()), 0);
    expectRefused(ini);
    EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/b\r\n");
    ::unlink((s.path() + ".lock").c_str());
}

TEST(SettingsFile, AnotherProgramsLockIsWaitedForBrieflyThenTheWriteIsRefused) {
    Settings s;
    s.write("[File]\r\nLastOpen0=/a\r\n");
    kv::IniFile ini;
    {
        // Another copy of the program, in the middle of its own write.
        ForeignLock other(s.path() + ".lock");
        // A write waits about two seconds, then fails as any refused write.
        expectRefused(ini);
        EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/a\r\n");
        // Reads take what they read without the lock.
        EXPECT_EQ(kv::IniFile().readString("File", "LastOpen0", ""), "/a");
        EXPECT_EQ(ini.readString("File", "LastOpen0", ""), "/a");
    }
    // Once the other program lets go, writes go through again.
    ini.writeString("File", "LastOpen0", "/b");
    EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/b\r\n");
}

// The wait itself: another program holds its lock when the write starts and
// lets go a moment later, well within the wait. A write that did not wait
// would be refused at its first try.
TEST(SettingsFile, AWriteWaitsForAnotherProgramsLockAndGoesThroughOnceItIsReleased) {
    Settings s;
    s.write("[File]\r\nLastOpen0=/a\r\n");
    kv::IniFile ini;
    ForeignLock other(s.path(), true);
    EXPECT_NO_THROW(ini.writeString("File", "LastOpen0", "/b"));
    EXPECT_TRUE(other.sawAnOpenWhileLocked());
    EXPECT_EQ(s.text(), "[File]\r\nLastOpen0=/b\r\n");
}

// A settings file of 50 MB: a start-up's reads and a list's writes parse it
// once per pass and once per write. Parsed again for each of 200 reads it
// takes half a minute; the limit on processor time is many times what
// parsing once needs, even under the sanitizers.
TEST(SettingsFile, AHugeFileIsParsedOncePerPassAndOncePerWrite) {
    Settings s;
    std::string text = "[Font]\r\nName=Courier\r\n[Junk]\r\n";
    for (int i = 0; text.size() < (50u << 20); ++i) {
        text +=
            "key" + std::to_string(i) + "=some value of a junk key, " + std::to_string(i) + "\r\n";
    }
    text += "[File]\r\nLastOpen0=/a.kvl\r\n";
    s.write(text);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cpu{10, 10};
        ::setrlimit(RLIMIT_CPU, &cpu);
        bool ok = true;
        for (int pass = 0; pass < 2; ++pass) {
            const kv::IniFile ini;
            for (int i = 0; i < 100; ++i) {
                ok = ok && ini.readString("File", "LastOpen0", "") == "/a.kvl" &&
                     ini.readString("Font", "name", "") == "Courier" &&
                     ini.readString("Font", "Size", "DEF") == "DEF";
            }
        }
        kv::IniFile ini;
        for (int k = 0; k < 4; ++k) {
            ini.writeString("File", "LastOpen" + std::to_string(k), "/b" + std::to_string(k));
            ok = ok && ini.readString("File", "LastOpen" + std::to_string(k), "") ==
                           "/b" + std::to_string(k);
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "out of time" : "wrong values");
    // The file is what it was, but for the four keys written.
    const std::string after = s.text();
    const std::size_t kept = text.size() - std::string_view("LastOpen0=/a.kvl\r\n").size();
    EXPECT_TRUE(after.compare(0, kept, text, 0, kept) == 0);
    EXPECT_EQ(after.substr(kept),
              "LastOpen0=/b0\r\nLastOpen1=/b1\r\nLastOpen2=/b2\r\nLastOpen3=/b3\r\n");
}

}  // namespace
