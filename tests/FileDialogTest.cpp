/*
 * Checks the helpers of the file dialog on tables of inputs and expected results: completing a
 * typed name, splitting a filter string and turning its patterns into those the dialog shows. The
 * last test creates real files, because there the result depends on what is on disk. It then runs
 * a dialog object against scripted answers, to show that the same rule holds for the path a caller
 * reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "TestFiles.h"
#include "platform/FileDialog.h"

namespace {

TEST(FileDialog, DefaultExtensionIsAddedOnlyToANameWithoutOne) {
    // Only a dot in the last path part counts: "/home/u.d/out" still gets ".txt", while the
    // leading dot of ".hidden" is enough to leave that name alone. An empty name stays empty
    // instead of becoming ".txt".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/out", "/home/u/out.txt"},     {"/home/u/out.log", "/home/u/out.log"},
        {"/home/u.d/out", "/home/u.d/out.txt"}, {"out", "out.txt"},
        {"/home/u/.hidden", "/home/u/.hidden"}, {"", ""},
    };
    for (const auto& [typed, saved] : cases) {
        EXPECT_EQ(kv::withDefaultExtension(typed, "txt"), saved) << typed;
    }
    EXPECT_EQ(kv::withDefaultExtension("/home/u/list", ""), "/home/u/list");
}

TEST(FileDialog, FilterPairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(kv::filterPairs("Kalvane Filelist|*.KVL|All Files|*.*"),
              (Pairs{{"Kalvane Filelist", "*.KVL"}, {"All Files", "*.*"}}));
    EXPECT_EQ(kv::filterPairs("Text Files (TXT)|*.txt|All Files |*.*"),
              (Pairs{{"Text Files (TXT)", "*.txt"}, {"All Files ", "*.*"}}));
    EXPECT_EQ(kv::filterPairs(""), Pairs{});
    // A label with no pattern after it makes no pair.
    EXPECT_EQ(kv::filterPairs("lonely"), Pairs{});
}

TEST(FileDialog, AllFilesMeansEveryFile) {
    // Semicolons become spaces, and only a part that is exactly "*.*" becomes "*": "*.txt;*.*"
    // gives "*.txt *", but "*.**" stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"*.*", "*"},       {"*.txt", "*.txt"},     {"*.txt;*.*", "*.txt *"},
        {"*.KVL", "*.KVL"}, {"*.a;*.b", "*.a *.b"}, {"*.**", "*.**"},
    };
    for (const auto& [pattern, shown] : cases) {
        EXPECT_EQ(kv::dialogPatterns(pattern), shown) << pattern;
    }
}

TEST(FileDialog, ANameThatExistsAsTypedKeepsItsName) {
    kvtest::TempDir dir;
    const std::string readme = dir.write("README", "x");
    const std::string dotted = dir.write("list.kvl", "x");
    EXPECT_EQ(kv::chosenPath(readme, "kvl"), readme);
    EXPECT_EQ(kv::chosenPath(dotted, "kvl"), dotted);
    EXPECT_EQ(kv::chosenPath(dir.file("new"), "kvl"), dir.file("new.kvl"));
    EXPECT_EQ(kv::chosenPath(dir.path(), "kvl"), dir.path());  // a folder is no new name

    // Through the dialog object, as every file dialog of the program runs.
    kvtest::ScriptedDialogs dialogs;
    kv::FileDialog open({kv::FileDialogSettings::Kind::Open, "", "All Files|*.*", "kvl", false},
                        dialogs);
    // One answer per execute, in order: the first exists and is kept, the second does not and gets
    // ".kvl".
    dialogs.answers = {readme, dir.file("fresh")};
    ASSERT_TRUE(open.execute());
    EXPECT_EQ(open.FileName, readme);
    ASSERT_TRUE(open.execute());
    EXPECT_EQ(open.FileName, dir.file("fresh.kvl"));
}

}  // namespace
