// The location line of a record: what the search writes is what every
// reader of results takes back, and nothing else is taken for one.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "search/Location.h"

namespace {

TEST(Location, ALocationLineGivesItsLineAndPath) {
    auto at = kv::Location::parse("12:/a:b/c.txt");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->line, 12);
    EXPECT_EQ(at->path, "/a:b/c.txt");
    EXPECT_EQ(at->text(), "12:/a:b/c.txt");
}

// The lines no search writes: both the check and the parser refuse them, so
// opening results and Open at Line agree.
TEST(Location, LinesNoSearchWritesAreRefusedByCheckAndParserAlike) {
    const std::string tooLarge = "9223372036854775808:/a";  // one past the largest line number
    for (const std::string& bad :
         {std::string(), std::string(":/a"), std::string("x:/a"), std::string("0:/a"),
          std::string("12"), std::string("-3:/a"), std::string("+3:/a"), std::string(" 3:/a"),
          std::string("012:/a"), std::string("12:"), std::string("1 2:/a"), tooLarge,
          std::string("99999999999999999999:/a")}) {
        EXPECT_FALSE(kv::Location::isLocation(bad)) << bad;
        EXPECT_FALSE(kv::Location::parse(bad)) << bad;
    }
}

// Whatever the search writes parses back to the same line and path.
TEST(Location, WhatTheSearchWritesParsesBack) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    for (const kv::Location& at :
         {kv::Location{1, "a"}, kv::Location{10, "/x/y.txt"}, kv::Location{12, "/a:b/:c"},
          kv::Location{largest, "/p q/r"}, kv::Location{7, "C:\\dos\\path.txt"}}) {
        const std::string line = kv::Location::text(at.line, at.path);
        EXPECT_EQ(line, std::to_string(at.line) + ":" + at.path);
        EXPECT_TRUE(kv::Location::isLocation(line)) << line;
        EXPECT_EQ(kv::Location::parse(line), at) << line;
    }
}

}  // namespace
