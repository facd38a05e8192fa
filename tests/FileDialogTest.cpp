#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileDialog.h"

namespace {

TEST(FileDialog, DefaultExtensionIsAddedOnlyToANameWithoutOne) {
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
    EXPECT_EQ(kv::filterPairs("lonely"), Pairs{});
}

}  // namespace
