#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
