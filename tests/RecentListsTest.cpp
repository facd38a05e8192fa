/*
 * Tests kv::RecentLists, which holds the recent documents as paths in memory, as the keys
 * LastOpen0 to LastOpen8 of a settings file and as captions on nine menu items. The fixture points
 * XDG_CONFIG_HOME at a temporary folder, so the Kalvan.INI that the tests read and write lies
 * there. A test calls DoLastOpen or restore and then compares memory, file and menu one by one,
 * because a refused write can leave them different. Where the order of changes matters, the fake
 * menu and the settings wrapper write to one shared log.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "lists/RecentLists.h"
#include "platform/Failure.h"
#include "settings/IniFile.h"

namespace {

using Lines = std::vector<std::string>;

// The nine menu items; what each shows, and every change in order.
struct FakeItems : kv::IRecentItems {
    // An empty optional is a hidden item, so it can be told from an item shown with an empty
    // caption.
    std::array<std::optional<std::string>, 9> shown;
    Lines* log = nullptr;
    void showItem(int k, std::string_view caption) override {
        // A number outside 0 to 8 makes at() throw, a negative one too, since the cast turns it
        // into a huge index.
        shown.at(static_cast<std::size_t>(k)) = std::string(caption);
        if (log) {
            log->push_back("item " + std::to_string(k));
        }
    }
    void hideItem(int k) override {
        shown.at(static_cast<std::size_t>(k)).reset();
        // The text is the same as in showItem: the log tells which item changed and when, not
        // whether it was shown or hidden.
        if (log) {
            log->push_back("item " + std::to_string(k));
        }
    }
    Lines visible() const {
        Lines out;
        for (const auto& s : shown) {
            out.push_back(s.value_or("(hidden)"));
        }
        return out;
    }
};

// The real settings file, refusing one key as a full disk or lost access
// would, and logging the writes.
struct Settings : kv::ISettingsFile {
    // Held by reference, so the IniFile must outlive this wrapper.
    kv::IniFile& real;
    std::string refuse;
    Lines* log = nullptr;
    explicit Settings(kv::IniFile& ini) : real(ini) {}
    std::string readString(std::string_view s, std::string_view k,
                           std::string_view d) const override {
        return real.readString(s, k, d);
    }
    void writeString(std::string_view s, std::string_view k, std::string_view v) override {
        // The refusal comes before the log and the real write, so a refused key leaves neither a
        // log entry nor a change in the file.
        if (k == refuse) {
            throw kv::Failure("Unable to write to Kalvan.INI");
        }
        if (log) {
            log->push_back("key " + std::string(k));
        }
        real.writeString(s, k, v);
    }
};

struct Recent : ::testing::Test {
    kvtest::TempDir dir;
    // Must stay below dir, whose path it takes: members are built in the order of their
    // declaration.
    kvtest::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path()};
    kv::RecentLists lists;
    FakeItems items;

    void open(const std::string& path) {
        // The IniFile lasts for this one call while lists lives on through the test, so the order
        // of the paths carries over in lists.
        kv::IniFile ini;
        lists.DoLastOpen(path, ini, items);
    }
    // Reads the keys back through an IniFile of its own. The default "(absent)" tells a key that
    // was never written from one stored with an empty value.
    Lines stored() const {
        kv::IniFile ini;
        Lines out;
        for (int k = 0; k < 9; ++k) {
            out.push_back(ini.readString("File", kv::recentKey(k), "(absent)"));
        }
        return out;
    }
    std::string file() const { return kvtest::readFile(dir.file("Kalvan.INI")); }
};

// The index counts from 0 and the caption from 1, so index 8 gives "&9". Only a slash separates
// folders: a path with backslashes is shown whole.
TEST(RecentCaption, IsTheNumberAndTheFileNamePart) {
    struct Case {
        int k;
        const char* path;
        const char* caption;
    };
    const std::vector<Case> cases = {
        {0, "/home/ann/lists/work.kvl", "&1 work.kvl"},
        {8, "/x/last.KVL", "&9 last.KVL"},
        {2, "relative/dir/r.kvl", "&3 r.kvl"},
        {0, "plain.kvl", "&1 plain.kvl"},
        {1, "/odd/a&b.kvl", "&2 a&b.kvl"},  // the menu's own rule for "&"
        {0, "C:\\lists\\w.kvl", "&1 C:\\lists\\w.kvl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::recentCaption(c.k, c.path), c.caption) << c.path;
    }
}

// The newest document comes first, so after doc0 to doc9 position k holds doc(9 - k): doc9 at 0,
// doc1 at 8. The tenth document pushes doc0 out.
TEST_F(Recent, TenDocumentsInARowShowTheLastNine) {
    for (int i = 0; i < 10; ++i) {
        open("/lists/doc" + std::to_string(i) + ".kvl");
    }
    Lines expectStored;
    Lines expectShown;
    for (int k = 0; k < 9; ++k) {
        expectStored.push_back("/lists/doc" + std::to_string(9 - k) + ".kvl");
        expectShown.push_back("&" + std::to_string(k + 1) + " doc" + std::to_string(9 - k) +
                              ".kvl");
    }
    EXPECT_EQ(stored(), expectStored);
    EXPECT_EQ(items.visible(), expectShown);
}

// Opening a listed path again moves it and adds no second entry. The list stays at five paths,
// those that stood above it go down by one, and the four keys left over are stored empty.
TEST_F(Recent, ADocumentAlreadyListedMovesToTheTop) {
    for (const char* p : {"/a.kvl", "/b.kvl", "/c.kvl", "/d.kvl", "/e.kvl"}) {
        open(p);
    }
    // Makes sure that the move starts from the last place in use, so all four other paths have to
    // shift.
    ASSERT_EQ(lists.at(4), "/a.kvl");
    open("/a.kvl");
    EXPECT_EQ(lists.paths(), (Lines{"/a.kvl", "/e.kvl", "/d.kvl", "/c.kvl", "/b.kvl"}));
    EXPECT_EQ(stored(), (Lines{"/a.kvl", "/e.kvl", "/d.kvl", "/c.kvl", "/b.kvl", "", "", "", ""}));
    EXPECT_EQ(items.visible(), (Lines{"&1 a.kvl", "&2 e.kvl", "&3 d.kvl", "&4 c.kvl", "&5 b.kvl",
                                      "(hidden)", "(hidden)", "(hidden)", "(hidden)"}));
}

// Compares the file byte for byte: even with three documents all nine keys are written, the unused
// ones empty, and the lines end in CR LF.
TEST_F(Recent, ThreeDocumentsStoreAllNineKeys) {
    for (const char* p : {"/x/one.kvl", "/x/two.kvl", "/x/three.kvl"}) {
        open(p);
    }
    EXPECT_EQ(file(),
              "[File]\r\nLastOpen0=/x/three.kvl\r\nLastOpen1=/x/two.kvl\r\n"
              "LastOpen2=/x/one.kvl\r\nLastOpen3=\r\nLastOpen4=\r\nLastOpen5=\r\n"
              "LastOpen6=\r\nLastOpen7=\r\nLastOpen8=\r\n");
    EXPECT_EQ(items.visible(), (Lines{"&1 three.kvl", "&2 two.kvl", "&3 one.kvl", "(hidden)",
                                      "(hidden)", "(hidden)", "(hidden)", "(hidden)", "(hidden)"}));
}

// Two spellings of what may be one file count as two documents: letter case, a doubled slash and
// the case of an accented letter all make a difference. Only an identical path is moved instead of
// added.
TEST_F(Recent, PathsCompareExactly) {
    struct Case {
        const char* first;
        const char* second;
        Lines after;
    };
    const std::vector<Case> cases = {
        {"/x/a.kvl", "/x/a.kvl", {"/x/a.kvl"}},
        {"/X/a.kvl", "/x/A.KVL", {"/x/A.KVL", "/X/a.kvl"}},
        {"/x/a.kvl", "/x//a.kvl", {"/x//a.kvl", "/x/a.kvl"}},
        {"/x/é.kvl", "/x/É.kvl", {"/x/É.kvl", "/x/é.kvl"}},
        {"rel.kvl", "rel.kvl", {"rel.kvl"}},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty list. Kalvan.INI still has the paths of the case before,
        // but DoLastOpen works from the list in memory, so they do not turn up in the result.
        kv::RecentLists fresh;
        kv::IniFile ini;
        fresh.DoLastOpen(c.first, ini, items);
        fresh.DoLastOpen(c.second, ini, items);
        EXPECT_EQ(fresh.paths(), c.after) << c.first << " then " << c.second;
    }
}

TEST_F(Recent, EachKeyIsWrittenBeforeItsItemChanges) {
    Lines log;
    kv::IniFile ini;
    Settings settings(ini);
    // Both fakes write to the same log; with two logs the order between a key and its item would
    // be lost.
    settings.log = &log;
    items.log = &log;
    lists.DoLastOpen("/a.kvl", settings, items);
    Lines expected;
    // One document still gives 18 entries, because the eight empty places are written and hidden
    // in the same key-then-item order.
    for (int k = 0; k < 9; ++k) {
        expected.push_back("key LastOpen" + std::to_string(k));
        expected.push_back("item " + std::to_string(k));
    }
    EXPECT_EQ(log, expected);
}

// The list in memory is updated in full before the first key is written. Keys 0 and 1 then take
// /new.kvl and /d.kvl, and the refusal at key 2 leaves places 2 and 3 with their old /b.kvl and
// /a.kvl. So /c.kvl, which stood at place 1, is missing from file and menu but still in memory.
TEST_F(Recent, ARefusedKeyStopsTheUpdateThere) {
    for (const char* p : {"/a.kvl", "/b.kvl", "/c.kvl", "/d.kvl"}) {
        open(p);
    }
    kv::IniFile ini;
    Settings settings(ini);
    settings.refuse = "LastOpen2";
    try {
        lists.DoLastOpen("/new.kvl", settings, items);
        FAIL() << "not refused";
    } catch (const kv::Failure& f) {
        EXPECT_STREQ(f.what(), "Unable to write to Kalvan.INI");
    }
    EXPECT_EQ(lists.paths(), (Lines{"/new.kvl", "/d.kvl", "/c.kvl", "/b.kvl", "/a.kvl"}));
    EXPECT_EQ(stored(), (Lines{"/new.kvl", "/d.kvl", "/b.kvl", "/a.kvl", "", "", "", "", ""}));
    EXPECT_EQ(items.visible(), (Lines{"&1 new.kvl", "&2 d.kvl", "&3 b.kvl", "&4 a.kvl", "(hidden)",
                                      "(hidden)", "(hidden)", "(hidden)", "(hidden)"}));
}

// Empty and absent keys leave no gap: keys 0, 2, 5 and 8 fill items 0 to 3. Section and key names
// are found in any letter case, and LastOpen9 is not read because the list ends at key 8.
TEST_F(Recent, RestoreShowsTheStoredPathsOnConsecutiveItems) {
    kvtest::writeTo(dir.file("Kalvan.INI"),
                    "[file]\r\nlastopen0=/a.kvl\r\nLastOpen1=\r\nLastOpen2=/b.kvl\r\n"
                    "LastOpen5=/c.kvl\r\nLastOpen8=/d.kvl\r\nLastOpen9=/never.kvl\r\n");
    kv::IniFile ini;
    lists.restore(ini, items);
    EXPECT_EQ(lists.paths(), (Lines{"/a.kvl", "/b.kvl", "/c.kvl", "/d.kvl"}));
    EXPECT_EQ(items.visible(), (Lines{"&1 a.kvl", "&2 b.kvl", "&3 c.kvl", "&4 d.kvl", "(hidden)",
                                      "(hidden)", "(hidden)", "(hidden)", "(hidden)"}));
}

TEST_F(Recent, RestoreWithoutASettingsFileShowsNothingAndCreatesNothing) {
    // Every item starts with an old caption, so the test fails if restore leaves even one of the
    // nine untouched.
    for (auto& s : items.shown) {
        s = "stale";
    }
    kv::IniFile ini;
    lists.restore(ini, items);
    EXPECT_EQ(lists.count(), 0u);
    EXPECT_EQ(items.visible(), Lines(9, "(hidden)"));
    EXPECT_FALSE(kvtest::exists(dir.file("Kalvan.INI")));
}

}  // namespace
