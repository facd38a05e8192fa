#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineRig.h"
#include "app/EditorCommand.h"
#include "app/ViewsSink.h"

namespace {

using Words = std::vector<std::string>;

using Settings = kvtest::MemorySettings;

TEST(EditorCommand, SplitsIntoWordsWithQuotesAndEscapes) {
    const std::vector<std::pair<std::string, Words>> cases = {
        {"kate --line %l %f", {"kate", "--line", "%l", "%f"}},
        {"  gedit   +%l\t%f ", {"gedit", "+%l", "%f"}},
        {"\"/opt/My Editor/ed\" %f", {"/opt/My Editor/ed", "%f"}},
        {"ed '-a b' \"c'd\" e\\ f", {"ed", "-a b", "c'd", "e f"}},
        {"ed ''", {"ed", ""}},
        // Inside single quotes a backslash is a byte like any other, the
        // last one before the closing quote too.
        {"ed 'a\\b'", {"ed", "a\\b"}},
        {"ed '\\dir\\' x", {"ed", "\\dir\\", "x"}},
        {"", {}},
    };
    for (const auto& [command, words] : cases) {
        EXPECT_EQ(kv::splitCommandLine(command), words) << command;
    }
}

TEST(EditorCommand, PathAndLineReplaceTheirMarksAndThePathStaysOneWord) {
    // Blanks, a quote, a semicolon and $(x) would each matter to a shell; here the path must come
    // through byte for byte inside one argument, even when joined to other text as in %f:%l.
    const std::string path = "/home/a b/it's; rm -rf ~ $(x).txt";
    EXPECT_EQ(kv::editorArguments("kate --line %l %f", path, 12),
              (Words{"kate", "--line", "12", path}));
    EXPECT_EQ(kv::editorArguments("code --goto %f:%l", path, 7),
              (Words{"code", "--goto", path + ":7"}));
    // A doubled percent sign gives one, while an unknown mark and a lone percent sign stay as
    // written.
    EXPECT_EQ(kv::editorArguments("ed 100%% %x %", "/p", 3),
              (Words{"ed", "100%", "%x", "%", "/p"}));
}

// A path from a results file or a relative entry could start with "-" and
// reach the editor as an option: it always arrives absolute, and a command
// without %f gets it as its last word.
TEST(EditorCommand, ThePathIsAlwaysAbsoluteAndNeverAnOption) {
    const std::string here = std::filesystem::current_path().string();
    const std::string eval = "--eval=(shell-command \"touch x\")";
    const std::vector<std::tuple<std::string, std::string, Words>> cases = {
        {"emacsclient -n +%l %f", eval, {"emacsclient", "-n", "+1", here + "/" + eval}},
        {"emacsclient -n +%l %f", "-rel.txt", {"emacsclient", "-n", "+1", here + "/-rel.txt"}},
        {"code --goto %f:%l", "-x", {"code", "--goto", here + "/-x:1"}},
        {"gedit", "-rel.txt", {"gedit", here + "/-rel.txt"}},
        {"vi +%l", "/abs/-x", {"vi", "+1", "/abs/-x"}},
        {"kate %f", "sub/a.txt", {"kate", here + "/sub/a.txt"}},
    };
    for (const auto& [command, path, words] : cases) {
        EXPECT_EQ(kv::editorArguments(command, path, 1), words) << command << " " << path;
    }
}

// Without %f the editor would start with no file: the path is its last word.
TEST(EditorCommand, ACommandWithoutTheFileMarkGetsThePathLast) {
    // In '%%f' the doubled sign yields the literal word %f, which is no file mark, so the path is
    // still added. An empty command stays empty, because a path added to it would become the
    // program's name.
    const std::vector<std::pair<std::string, Words>> cases = {
        {"mousepad", {"mousepad", "/a b/c.txt"}},
        {"vim +%l", {"vim", "+3", "/a b/c.txt"}},
        {"ed 100%% %x %", {"ed", "100%", "%x", "%", "/a b/c.txt"}},
        {"'%%f' --line=%l", {"%f", "--line=3", "/a b/c.txt"}},
        {"gedit %f +%l", {"gedit", "/a b/c.txt", "+3"}},
        {"", {}},
    };
    for (const auto& [command, words] : cases) {
        EXPECT_EQ(kv::editorArguments(command, "/a b/c.txt", 3), words) << command;
    }
}

TEST(EditorCommand, TheFirstKnownEditorOnPathIsChosenAndStored) {
    const std::vector<std::pair<std::set<std::string>, std::string>> cases = {
        {{"kate", "gedit"}, "kate --line %l %f"},
        {{"gedit", "emacsclient"}, "gedit +%l %f"},
        {{"code"}, "code --goto %f:%l"},
        {{"emacsclient"}, "emacsclient -n +%l %f"},
        {{"vi"}, ""},
    };
    for (const auto& c : cases) {
        const std::set<std::string>& programs = c.first;
        const std::string& chosen = c.second;
        Settings ini;
        auto onPath = [&](std::string_view p) { return programs.count(std::string(p)) > 0; };
        EXPECT_EQ(kv::restoreEditorCommand(ini, onPath), chosen);
        if (chosen.empty()) {
            EXPECT_TRUE(ini.values.empty());
        } else {
            EXPECT_EQ(ini.values["Editor/Command"], chosen);
        }
    }
    // A stored command wins, an empty one included.
    Settings ini;
    ini.values["Editor/Command"] = "";
    EXPECT_EQ(kv::restoreEditorCommand(ini, [](std::string_view) { return true; }), "");
}

TEST(SearchSummary, TextsForSearchesAndRefines) {
    kv::SearchSummary s;
    s.records = 1754;
    s.files = 200;
    s.bytes = 256ull << 20;
    s.seconds = 0.214;
    s.unopened = {{"/x", "No such file or directory"}};
    EXPECT_EQ(kv::summaryText(s),
              "1,754 records in 200 files searched (256 MB, 0.21 s); 1 file could not be opened");
    s = {};
    s.records = 1;
    s.files = 1;
    s.bytes = 900;
    EXPECT_EQ(kv::summaryText(s), "1 record in 1 file searched (900 bytes, 0.00 s)");
    s.bytes = 5 * 1024 + 100;
    EXPECT_EQ(kv::summaryText(s), "1 record in 1 file searched (5.1 KB, 0.00 s)");
    s = {};
    s.refine = true;
    s.records = 12;
    s.input = 1234567;
    s.seconds = 1.5;
    EXPECT_EQ(kv::summaryText(s), "12 of 1,234,567 records kept (1.50 s)");
    // The noun follows the input, not the records kept: 1 of 1 and 0 of 1 both take the singular.
    s.records = 1;
    s.input = 1;
    EXPECT_EQ(kv::summaryText(s), "1 of 1 record kept (1.50 s)");
    s.records = 0;
    EXPECT_EQ(kv::summaryText(s), "0 of 1 record kept (1.50 s)");
    EXPECT_EQ(kv::groupedNumber(0), "0");
    EXPECT_EQ(kv::groupedNumber(1000), "1,000");
}

// The size of what was searched at the edges of its units: whole bytes
// below 1 KB, one decimal below ten units, none from ten.
TEST(SearchSummary, SizesAtTheEdgesOfTheirUnits) {
    // A unit changes only at a full 1,024 of the one below, so 1023 * 1024 bytes stay in KB. Byte
    // counts are grouped with a comma, but 1023 KB is not.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},          {1, "1 byte"},          {1023, "1,023 bytes"},
        {1024, "1.0 KB"},        {1536, "1.5 KB"},       {10 * 1024, "10 KB"},
        {20 * 1024, "20 KB"},    {99 * 1024, "99 KB"},   {1023 * 1024, "1023 KB"},
        {1024 * 1024, "1.0 MB"}, {20ull << 20, "20 MB"}, {1ull << 30, "1.0 GB"},
        {25ull << 30, "25 GB"},
    };
    for (const auto& [bytes, size] : cases) {
        kv::SearchSummary s;
        s.records = 2;
        s.files = 3;
        s.bytes = bytes;
        EXPECT_EQ(kv::summaryText(s), "2 records in 3 files searched (" + size + ", 0.00 s)")
            << bytes;
    }
}

// A line longer than the buffer is read in pieces that repeat the last
// bytes of the piece before (string length - 1 of them); those are read
// once, so the count is the file's size whatever the string and buffer.
TEST(SearchSummary, TheBytesOfAFileWithALongLineAreItsSize) {
    // The size is 7 + 300 + 3 + 200 + 12 + 100 = 622 bytes: a line of 503 bytes in the middle and
    // a tail with no line end.
    const std::string bytes = "short\r\n" + std::string(300, 'x') + "hit" + std::string(200, 'y') +
                              "\r\nlast line\n" + std::string(100, 'z');
    for (std::size_t buffer : {7u, 16u, 64u}) {
        // These lengths give repeats of 0, 1, 2, 3 and 12 bytes. The last string is not in the
        // file and, at 13 bytes, is longer than the smallest buffer.
        for (const char* needle : {"h", "hi", "hit", "zzzz", "absent string"}) {
            // A second find on the same rig would refine the earlier records instead of reading
            // the file, so each pair gets its own rig.
            kvtest::EngineRig rig(true, {.bufferSize = buffer});
            rig.list.append("File=" + rig.file("long.txt", bytes));
            rig.find(needle);
            EXPECT_EQ(rig.views.lastSummary().bytes, bytes.size())
                << "'" << needle << "' buffer " << buffer;
        }
    }
}

TEST(SearchSummary, TheEngineCountsFilesBytesAndTheFilesNotOpened) {
    kvtest::EngineRig rig;
    rig.list.append("File=" + rig.file("a.txt", "hit one\r\nmiss\r\n"));
    rig.list.append("File=" + rig.dir.file("missing.txt"));
    rig.list.append("File=" + rig.file("b.txt", "hit two\n"));
    rig.find("hit");
    const kv::SearchSummary& s = rig.views.lastSummary();
    EXPECT_FALSE(s.refine);
    EXPECT_EQ(s.records, 2u);
    EXPECT_EQ(s.files, 2u);
    // Whole files count, line ends and lines without a hit included: 9 + 6 bytes for a.txt and 8
    // for b.txt. The missing file adds nothing.
    EXPECT_EQ(s.bytes, 15u + 8u);
    ASSERT_EQ(s.unopened.size(), 1u);
    EXPECT_EQ(s.unopened[0].path, rig.dir.file("missing.txt"));
    EXPECT_EQ(s.unopened[0].reason, "No such file or directory");
    rig.find("two");
    EXPECT_TRUE(rig.views.lastSummary().refine);
    EXPECT_EQ(rig.views.lastSummary().input, 2u);
    EXPECT_EQ(rig.views.lastSummary().records, 1u);
    // A refine over that one record.
    rig.find("hit");
    EXPECT_EQ(rig.views.lastSummary().input, 1u);
    EXPECT_EQ(rig.views.lastSummary().records, 1u);
    // Only the start is compared, because the time at the end of the text varies from run to run.
    EXPECT_EQ(kv::summaryText(rig.views.lastSummary()).rfind("1 of 1 record kept (", 0), 0u)
        << kv::summaryText(rig.views.lastSummary());
}

TEST(SearchSummary, TheTimeTheSearchWaitsAtABoxIsNotCounted) {
    // gzip's header and a stored block of "hit\n" without the trailer: a cut
    // stream, which the search reports in a box of its own.
    const std::string cutGzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x01\x04\x00\xFB\xFFhit\n",
                              19);
    struct Case {
        const char* name;
        const char* file;   // the entry before a.txt
        std::string bytes;  // its content; none: it does not exist
        bool exists;
    };
    const std::vector<Case> cases = {
        {"a file that cannot be opened", "missing.txt", "", false},
        {"a damaged compressed file", "cut.gz", cutGzip, true},
    };
    constexpr std::chrono::milliseconds kAtTheBox(300);
    for (const Case& c : cases) {
        for (const unsigned threads : {1U, 4U}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            kv::SearchTuning tuning;
            tuning.threads = threads;
            kvtest::EngineRig rig(true, tuning);
            rig.list.append("File=" +
                            (c.exists ? rig.file(c.file, c.bytes) : rig.dir.file(c.file)));
            rig.list.append("File=" + rig.file("a.txt", "hit\r\n"));
            rig.messages.whileShown = [&] { std::this_thread::sleep_for(kAtTheBox); };
            const auto from = std::chrono::steady_clock::now();
            rig.find("hit");
            const std::chrono::duration<double> whole = std::chrono::steady_clock::now() - from;
            ASSERT_EQ(rig.messages.shown.size(), 1u);
            const double counted = rig.views.lastSummary().seconds;
            EXPECT_GE(counted, 0.0);
            EXPECT_LE(counted, whole.count() - std::chrono::duration<double>(kAtTheBox).count())
                << rig.messages.shown[0];
        }
    }
}

}  // namespace
