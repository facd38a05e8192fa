// The walk behind Add Folder, its masks and its settings, without a display.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Fakes.h"
#include "FolderTree.h"
#include "TestFiles.h"
#include "lists/FolderScan.h"
#include "search/DecodedInput.h"
#include "settings/IniFile.h"

namespace {

using Lines = std::vector<std::string>;
using kv::AddFolderOptions;
using kv::FolderScan;

struct MaskCase {
    const char* mask;
    std::string name;
    bool matches;
};

TEST(FolderScanMasks, MatchLikeFileNamePatternsWithoutRegardToCase) {
    const std::vector<MaskCase> cases = {
        {"*", "anything.at.all", true},
        {"*", "", true},
        {"*.txt", "notes.txt", true},
        {"*.txt", "NOTES.TXT", true},
        {"*.TXT", "notes.Txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.txt", "txt", false},
        {"README*", "readme.md", true},
        {"README*", "READ.ME", false},
        {"?.c", "a.c", true},
        {"?.c", "ab.c", false},
        {"?.c", "\xC3\xA9.c", true},          // one character of two bytes
        {"?.c", "\xC3.c", true},              // a lone lead byte is one character...
        {"??.c", "\xC3.c", false},            // ...so two "?" take too much
        {"*.\xC3\xA4", "x.\xC3\x84", false},  // a to z only: not the umlaut
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*a*a*a*a*a*b", std::string(40, 'a'), false},  // no blow-up
        // A "*" restarted past a lead byte would step over the 0x86 the mask
        // needs; matched the other way round, the lead byte is a byte of its own.
        {"*\xF0*\x86*", "z1\xF0\xF0\x86\x87\xAE", true},
        {"*\xC3\xA9*\xC3\xA9", "x\xC3\xA9y\xC3\xA9", true},
        {"[ab].txt", "[ab].txt", true},  // brackets are plain characters
        {"[ab].txt", "a.txt", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(kv::maskMatches(c.mask, c.name), c.matches) << c.mask << " / " << c.name;
    }
}

TEST(FolderScanMasks, SplitAtSemicolonsWithBlanksAndEmptyOnesLeftOut) {
    EXPECT_EQ(kv::splitMasks("*.txt;*.log;README*"), (Lines{"*.txt", "*.log", "README*"}));
    EXPECT_EQ(kv::splitMasks(" *.txt ;; \t*.log ;"), (Lines{"*.txt", "*.log"}));
    EXPECT_EQ(kv::splitMasks(""), Lines{"*"});
    EXPECT_EQ(kv::splitMasks(" ; ;"), Lines{"*"});
    EXPECT_EQ(kv::splitMasks("a b.txt"), Lines{"a b.txt"});  // inner blanks stay
}

TEST(FolderScanPaths, TypedFoldersBecomeAbsolute) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv home("HOME", "/home/ann");
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/usr/share/", "/usr/share"},
        {"//usr/./share//doc", "/usr/share/doc"},
        {"/", "/"},
        {"~", "/home/ann"},
        {"~/src", "/home/ann/src"},
        {"~ann", dir.path() + "/~ann"},
        {"sub/x", dir.path() + "/sub/x"},
        {".", dir.path()},
        {"../up", dir.path() + "/../up"},
    };
    for (const auto& [typed, absolute] : cases) {
        EXPECT_EQ(kv::absoluteFolder(typed), absolute) << typed;
    }
    std::filesystem::current_path(cwd);
}

// A tree where byte order of the paths and the order of names differ.
struct Tree : kvtest::FolderTree {
    Tree() {
        file("a.txt");
        file("a/b.txt");
        file("a-b/c.txt");
        file("a0.txt");
        file("B.TXT");
        file("notes.log");
        file("data.bin");
        file("deep/er/est/x.txt");
        file(".hidden.txt");
        file(".git/config.txt");
        file("shown/.dot.txt");
    }
    Lines rel(const Lines& paths) const {
        Lines out;
        for (const std::string& p : paths) {
            out.push_back(p.rfind(root() + "/", 0) == 0 ? p.substr(root().size() + 1) : "!" + p);
        }
        return out;
    }
    Lines scan(const AddFolderOptions& o, kv::IYield* yield = nullptr) const {
        FolderScan s(o);
        kvtest::FakeYield none;
        EXPECT_TRUE(s.run({root()}, yield != nullptr ? *yield : none));
        EXPECT_EQ(s.unreadableFolders(), 0u);
        return rel(s.files());
    }
};

TEST(FolderScanWalk, ListsFilesInByteOrderOfThePathFoldersWhereTheySort) {
    Tree t;
    const Lines all = t.scan({"*.txt;*.TXT", true, false});
    EXPECT_EQ(all,
              (Lines{"B.TXT", "a-b/c.txt", "a.txt", "a/b.txt", "a0.txt", "deep/er/est/x.txt"}));
    // That is the byte order of the whole paths.
    Lines sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);
}

TEST(FolderScanWalk, SubfoldersAndHiddenAndMasks) {
    Tree t;
    EXPECT_EQ(t.scan({"*.txt", false, false}), (Lines{"B.TXT", "a.txt", "a0.txt"}));
    EXPECT_EQ(t.scan({"*.txt", false, true}), (Lines{".hidden.txt", "B.TXT", "a.txt", "a0.txt"}));
    EXPECT_EQ(t.scan({"*.txt", true, true}),
              (Lines{".git/config.txt", ".hidden.txt", "B.TXT", "a-b/c.txt", "a.txt", "a/b.txt",
                     "a0.txt", "deep/er/est/x.txt", "shown/.dot.txt"}));
    EXPECT_EQ(t.scan({"*.log;*.BIN", true, false}), (Lines{"data.bin", "notes.log"}));
    EXPECT_EQ(t.scan({"", false, false}),
              (Lines{"B.TXT", "a.txt", "a0.txt", "data.bin", "notes.log"}));
}

TEST(FolderScanWalk, FollowsNoFolderLinksButListsLinkedFiles) {
    kvtest::FolderTree t;
    t.file("real/one.txt");
    t.file("other/two.txt");
    t.link("real/loop", t.root());              // a loop back to the top
    t.link("real/self", ".");                   // and to itself
    t.link("real/elsewhere", t.path("other"));  // a folder link
    t.link("real/linked.txt", t.path("other/two.txt"));
    t.link("real/dangling.txt", t.path("nowhere"));
    ::mkfifo(t.path("real/fifo.txt").c_str(), 0600);
    FolderScan s({"*", true, true});
    kvtest::FakeYield yield;
    // A walk into the loop would go on for ages: give up long before.
    yield.afterLine[10000] = [&] { s.cancel(); };
    ASSERT_TRUE(s.run({t.path("real")}, yield));
    EXPECT_EQ(s.files(), (Lines{t.path("real/linked.txt"), t.path("real/one.txt")}));
    EXPECT_EQ(s.unreadableFolders(), 0u);
}

TEST(FolderScanWalk, TakesFilesAsTheyAreAndFoldersInTurn) {
    kvtest::FolderTree t;
    t.file("x/1.txt");
    t.file("y/2.log");
    t.file("z.log");
    FolderScan s({"*.txt", true, false});
    kvtest::FakeYield yield;
    // A file is taken whatever the masks; the given order is kept; what does
    // not exist is left out.
    ASSERT_TRUE(s.run({t.path("z.log"), t.path("x") + "/", t.path("gone"), t.path("y")}, yield));
    EXPECT_EQ(s.files(), (Lines{t.path("z.log"), t.path("x/1.txt")}));
}

TEST(FolderScanWalk, AFolderThatVanishesBeforeItIsReadIsCounted) {
    kvtest::FolderTree t;
    t.file("a.txt");
    t.file("b/x.txt");
    t.file("c.txt");
    FolderScan s({"*", true, false});
    kvtest::FakeYield yield;
    // The yield after the third entry of the top folder, once it is listed.
    yield.afterLine[3] = [&] { std::filesystem::remove_all(t.path("b")); };
    ASSERT_TRUE(s.run({t.root()}, yield));
    EXPECT_EQ(s.files(), (Lines{t.path("a.txt"), t.path("c.txt")}));
    EXPECT_EQ(s.unreadableFolders(), 1u);
}

TEST(FolderScanWalk, LeavesOutNamesWithALineEnd) {
    kvtest::FolderTree t;
    t.file("a.txt");
    t.file("b\nc.txt");
    t.file("d\r.txt");
    t.file("e\nf/g.txt");
    t.file("h/i.txt");
    FolderScan s({"*", true, false});
    kvtest::FakeYield yield;
    ASSERT_TRUE(s.run({t.root(), t.path("b\nc.txt")}, yield));
    EXPECT_EQ(s.files(), (Lines{t.path("a.txt"), t.path("h/i.txt")}));
    EXPECT_EQ(s.lineEndNames(), 4u);  // three in the walk, one given
}

TEST(FolderScanWalk, CountsUnreadableFoldersAndGoesOn) {
    kvtest::FolderTree t;
    t.file("a.txt");
    t.file("locked/secret.txt");
    t.file("locked2/deeper/secret.txt");
    t.file("open/b.txt");
    FolderScan s({"*", true, false});
    kvtest::FakeYield yield;
    bool done = false;
    {
        kvtest::UnreadableFolder locked({t.path("locked"), t.path("locked2/deeper")}, t.root());
        if (!locked.ok()) {
            GTEST_SKIP() << "cannot make a folder unreadable here";
        }
        done = s.run({t.root()}, yield);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(s.files(), (Lines{t.path("a.txt"), t.path("open/b.txt")}));
    EXPECT_EQ(s.unreadableFolders(), 2u);
}

TEST(FolderScanWalk, CancelDuringAYieldStopsTheWalk) {
    kvtest::FolderTree t;
    for (int i = 0; i < 50; ++i) {
        t.file("f" + std::to_string(100 + i) + ".txt");
    }
    FolderScan s({"*", true, false});
    kvtest::FakeYield yield;
    // 50 entries read, then a yield per file taken: cancel after the tenth.
    yield.afterLine[60] = [&] { s.cancel(); };
    EXPECT_FALSE(s.run({t.root(), t.root()}, yield));
    EXPECT_EQ(s.files().size(), 10u);
    EXPECT_EQ(yield.lines, 60);
    // The yield also runs after each folder.
    kvtest::FakeYield again;
    FolderScan whole({"*", true, false});
    ASSERT_TRUE(whole.run({t.root()}, again));
    EXPECT_EQ(again.lines, 100);
    EXPECT_EQ(again.files, 1);
}

TEST(FolderScanSettings, KeptInTheirOwnSectionWithDefaults) {
    kvtest::TempDir dir;
    const std::string path = dir.file("Kalvan.INI");
    EXPECT_EQ(kv::readAddFolderOptions(kv::IniFile(path)), (AddFolderOptions{"*", true, false}));
    kvtest::writeTo(path, "[Font]\r\nsize=12\r\n");
    {
        kv::IniFile ini(path);
        kv::writeAddFolderOptions(ini, {"*.c;*.h", false, true});
    }
    EXPECT_EQ(
        kvtest::readFile(path),
        "[Font]\r\nsize=12\r\n\r\n[AddFolder]\r\nMasks=*.c;*.h\r\nSubfolders=0\r\nHidden=1\r\n"
        "SkipBinary=1\r\n");
    EXPECT_EQ(kv::readAddFolderOptions(kv::IniFile(path)),
              (AddFolderOptions{"*.c;*.h", false, true}));
    // Hand-written values read by the usual rules.
    kvtest::writeTo(path, "[addfolder]\nmasks=\nSubfolders=yes\nHidden=2\n");
    EXPECT_EQ(kv::readAddFolderOptions(kv::IniFile(path)), (AddFolderOptions{"", true, true}));
    kvtest::writeTo(path, "[AddFolder]\nSkipBinary=0\n");
    EXPECT_EQ(kv::readAddFolderOptions(kv::IniFile(path)),
              (AddFolderOptions{"*", true, false, false}));
}

TEST(FolderScanWalk, SkipsBinaryFilesButNotTextTheSearchDecodes) {
    kvtest::FolderTree t;
    std::string late(9000, 'x');
    late += '\0';  // past the first 8 KB
    t.file("a.txt", "text\n");
    t.file("b.bin", std::string("ELF\0\1", 5));
    t.file("c.txt", "\xFF\xFEt\0e\0x\0t\0");          // UTF-16 with a BOM
    t.file("d.txt", std::string("t\0e\0x\0t\0", 8));  // UTF-16 without: binary
    t.file("e.log.gz", std::string("\x1F\x8B\x08\0\0\0", 6));
    t.file("f.zst.1", std::string("\x28\xB5\x2F\xFD\0", 5));  // known by its magic
    t.file("g.txt", late);
    t.file("h.txt", "");
    t.file("sub/i.dat", std::string("\0", 1));
    for (const bool skip : {true, false}) {
        FolderScan s({"*", true, false, skip});
        s.setBinaryTest([](const std::string& path) { return kv::isBinaryFile(path); });
        kvtest::FakeYield none;
        ASSERT_TRUE(s.run({t.root(), t.path("b.bin")}, none));
        Lines got;
        for (const std::string& p : s.files()) {
            got.push_back(p.substr(t.root().size() + 1));
        }
        if (skip) {
            // b.bin named by itself is taken, as any file given by name.
            EXPECT_EQ(got,
                      (Lines{"a.txt", "c.txt", "e.log.gz", "f.zst.1", "g.txt", "h.txt", "b.bin"}));
            EXPECT_EQ(s.skippedBinary(), 3u);
        } else {
            EXPECT_EQ(got.size(), 10u);
            EXPECT_EQ(s.skippedBinary(), 0u);
        }
    }
    EXPECT_FALSE(kv::isBinaryFile(t.path("missing")));
    EXPECT_FALSE(kv::isBinaryFile(t.root()));  // a folder is not read
}

}  // namespace
