// The chain of result sets: back, forward, a new branch, New Search, the
// files of every set and their deletion, and results reopened from a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Faults.h"
#include "platform/Failure.h"
#include "search/ResultChain.h"

namespace {

using kvtest::EngineRig;
using Lines = std::vector<std::string>;

constexpr const char* kBusy = "information: Search still in progress. Try again later.";

// The program's result files the process holds open, found through its
// descriptors: they have no name in the rig's folder.
Lines resultFilesIn(const EngineRig& rig) {
    Lines held;
    const std::string prefix = rig.dir.path() + "/";
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(prefix, 0) == 0 && target.find(" (deleted)") != std::string::npos) {
            held.push_back(target);
        }
    }
    return held;
}

// The bytes the shared file of the longer chains holds.
off_t sharedSize(const EngineRig& rig) {
    struct stat st {};
    const kv::StoreFile& more = rig.engine.resultFiles().more;
    return more.valid() && ::fstat(more.fd(), &st) == 0 ? st.st_size : -1;
}

// A search for "apple" and two refines: three sets.
struct ChainRig : EngineRig {
    std::string f;
    std::string set1, set2, set3;  // what each set's file held when it was made
    ChainRig() {
        f = file("f.txt", "apple pie\r\nApple tart\r\nbanana\r\napple TART cake\r\n");
        list.append("File=" + f);
        find("apple");
        set1 = storedRecords();
        find("tart");
        set2 = storedRecords();
        find("cake");
        set3 = storedRecords();
    }
    std::string rec(int line, const std::string& text) const {
        return std::to_string(line) + ":" + f + "\r\n" + text + "\r\n";
    }
    std::string exported() {
        const std::string out = dir.file("out.txt");
        engine.SaveResults(out, true);
        return kvtest::readFile(out);
    }
    std::string step() const { return engine.chain().stepText(); }
};

TEST(ResultChain, PreviousAndNextShowEachSetFromItsFile) {
    ChainRig rig;
    ASSERT_EQ(rig.set3, rig.rec(4, "apple TART cake"));
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    EXPECT_TRUE(rig.engine.chain().canGoBack());
    EXPECT_FALSE(rig.engine.chain().canGoForward());

    rig.recorded.run.clear();
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.recorded.run,
              "clear\n1 2:" + rig.f + "|Apple tart\n2 4:" + rig.f + "|apple TART cake\nfinished\n");
    EXPECT_EQ(rig.mmo.lines, (Lines{"Apple tart", "apple TART cake"}));
    EXPECT_EQ(rig.mmo2.lines, (Lines{"2:" + rig.f, "Apple tart", "4:" + rig.f, "apple TART cake"}));
    EXPECT_EQ(rig.hits.value, "2");
    EXPECT_EQ(rig.engine.hitCount(), 2u);
    EXPECT_EQ(rig.step(), "Step 2 of 3: refined by \"tart\"");
    EXPECT_EQ(rig.exported(), rig.set2);  // Save writes the set shown

    rig.engine.Previous_Results();
    EXPECT_EQ(rig.mmo.lines, (Lines{"apple pie", "Apple tart", "apple TART cake"}));
    EXPECT_EQ(rig.step(), "Step 1 of 3: searched for \"apple\"");
    EXPECT_TRUE(rig.engine.flags().ResultsInTemp1);
    EXPECT_FALSE(rig.engine.chain().canGoBack());
    rig.recorded.run.clear();
    rig.engine.Previous_Results();  // nothing before the first
    EXPECT_EQ(rig.recorded.run, "");

    rig.engine.Next_Results();
    rig.engine.Next_Results();
    EXPECT_EQ(rig.mmo.lines, Lines{"apple TART cake"});
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    EXPECT_EQ(rig.exported(), rig.set3);
    rig.recorded.run.clear();
    rig.engine.Next_Results();  // nothing after the last
    EXPECT_EQ(rig.recorded.run, "");
    // Going back and forth changed no file.
    EXPECT_EQ(kvtest::readFile(rig.engine.resultFiles().TempFile1.path()), rig.set1);
    EXPECT_EQ(kvtest::readFile(rig.engine.resultFiles().TempFile2.path()), rig.set2);
    EXPECT_EQ(rig.storedRecords(), rig.set3);
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(ResultChain, AStartFromAnEarlierSetStartsANewBranch) {
    ChainRig rig;
    ASSERT_EQ(resultFilesIn(rig).size(), 3u);
    rig.engine.Previous_Results();
    rig.engine.Previous_Results();
    rig.find("pie");  // refines the set shown, the first
    EXPECT_EQ(rig.mmo.lines, Lines{"apple pie"});
    EXPECT_EQ(rig.step(), "Step 2 of 2: refined by \"pie\"");
    EXPECT_FALSE(rig.engine.chain().canGoForward());
    EXPECT_EQ(rig.storedRecords(), rig.rec(1, "apple pie"));
    // The dropped set's room in the shared file is given back.
    EXPECT_EQ(resultFilesIn(rig).size(), 3u);
    EXPECT_EQ(sharedSize(rig), 0);
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.exported(), rig.set1);
    rig.engine.Next_Results();
    EXPECT_EQ(rig.mmo.lines, Lines{"apple pie"});
}

TEST(ResultChain, NewSearchDropsTheChainAndKeepsTheSetForASave) {
    ChainRig rig;
    rig.engine.Previous_Results();
    rig.engine.New_Search();
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_FALSE(rig.engine.chain().canGoBack());
    EXPECT_FALSE(rig.engine.chain().canGoForward());
    EXPECT_EQ(rig.step(), "");
    EXPECT_EQ(rig.exported(), rig.set2);  // as before: Save writes the store
    rig.recorded.run.clear();
    rig.engine.Previous_Results();
    rig.engine.Next_Results();
    EXPECT_EQ(rig.recorded.run, "");
    // The next Start searches the files again and begins a new chain.
    rig.find("banana");
    EXPECT_EQ(rig.mmo.lines, Lines{"banana"});
    EXPECT_EQ(rig.step(), "Step 1 of 1: searched for \"banana\"");
    EXPECT_EQ(rig.engine.chain().size(), 1u);
    EXPECT_EQ(resultFilesIn(rig).size(), 3u);
    EXPECT_EQ(sharedSize(rig), 0);
}

TEST(ResultChain, ClosingDeletesEveryFileAlsoDuringARefine) {
    for (bool duringRefine : {false, true}) {
        ChainRig rig;
        rig.find("TART");
        ASSERT_EQ(resultFilesIn(rig).size(), 3u);  // four sets, three files
        if (duringRefine) {
            rig.engine.Previous_Results();
            rig.engine.Previous_Results();
            rig.yield.lines = 0;
            rig.yield.afterLine[1] = [&] { rig.engine.FormClose(); };
            rig.find("a");
            EXPECT_EQ(rig.yield.lines, 1) << "the refine ended at its next yield";
            EXPECT_FALSE(rig.engine.flags().SearchInProgress);
        } else {
            rig.engine.FormClose();
        }
        EXPECT_EQ(resultFilesIn(rig), Lines{}) << duringRefine;
    }
}

TEST(ResultChain, ASetThatCannotBeMadeLeavesTheChainAsItWas) {
    ChainRig rig;
    rig.engine.Previous_Results();
    rig.find("cake");  // a branch from the second set: its file is free again
    ASSERT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    rig.recorded.run.clear();
    {
        const kvtest::DescriptorLimit noneLeft(rig.messages);  // a fourth file cannot be made
        rig.find("apple");
    }
    EXPECT_EQ(rig.messages.shown, Lines{"information: TemporaryFile can not be opened"});
    EXPECT_EQ(rig.recorded.run, "finished\n");
    EXPECT_EQ(rig.mmo.lines, Lines{"apple TART cake"});
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    EXPECT_EQ(rig.exported(), rig.set3);
    EXPECT_EQ(resultFilesIn(rig).size(), 3u);
    // And once files can be had again, the refine runs.
    rig.find("apple");
    EXPECT_EQ(rig.step(), "Step 4 of 4: refined by \"apple\"");
}

// However long the chain, it holds three files: a limit of a few free
// descriptors allows thousands of refines, and every set is still there.
TEST(ResultChain, ALongChainHoldsABoundedNumberOfDescriptors) {
    EngineRig rig;
    const std::string f = rig.file("f.txt", "apple pie\r\nbanana\r\n");
    rig.list.append("File=" + f);
    rig.find("apple");
    constexpr int kRefines = 2000;
    {
        const kvtest::DescriptorLimit few(rig.messages, 6);
        for (int i = 0; i < kRefines; ++i) {
            rig.find(i % 2 == 0 ? "pie" : "apple");
        }
        EXPECT_EQ(rig.messages.shown, Lines{});
        EXPECT_EQ(rig.engine.chain().stepText(), "Step 2001 of 2001: refined by \"apple\"");
        for (int i = 0; i < 3; ++i) {
            rig.engine.Previous_Results();
            EXPECT_EQ(rig.mmo.lines, Lines{"apple pie"});
        }
        rig.find("banana");  // a branch from step 1998: nothing left
        EXPECT_EQ(rig.mmo.lines, Lines{});
        EXPECT_EQ(rig.engine.chain().stepText(), "Step 1999 of 1999: refined by \"banana\"");
    }
    EXPECT_LE(resultFilesIn(rig).size(), 3u);
    const std::string record = "1:" + f + "\r\napple pie\r\n";
    // The sets beyond the first two, one after the other, and nothing more.
    EXPECT_EQ(sharedSize(rig), static_cast<off_t>((1999 - 3) * record.size()));
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.storedRecords(), record);
    rig.engine.Previous_Results();
    rig.engine.New_Search();  // the set shown stays for a save, in the middle of the file
    EXPECT_EQ(rig.storedRecords(), record);
    EXPECT_EQ(sharedSize(rig), static_cast<off_t>((1999 - 4) * record.size()));
    rig.find("banana");
    EXPECT_EQ(sharedSize(rig), 0);
}

TEST(ResultChain, NothingMovesWhileASearchOrAnExportRuns) {
    ChainRig rig;
    rig.yield.lines = 0;
    rig.yield.afterLine[1] = [&] {
        rig.engine.Previous_Results();
        rig.engine.Next_Results();
        EXPECT_FALSE(rig.engine.OpenResults(rig.f));
    };
    rig.engine.Previous_Results();  // runs: it has yields of its own
    EXPECT_EQ(rig.step(), "Step 2 of 3: refined by \"tart\"");
    EXPECT_EQ(rig.mmo.lines, (Lines{"Apple tart", "apple TART cake"}));
    rig.yield.lines = 0;
    rig.find("cake");  // a new branch from the second set
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    rig.yield.lines = 0;
    rig.exported();
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    EXPECT_EQ(rig.messages.shown, (Lines{kBusy, kBusy, kBusy}));
}

TEST(ResultChain, StopKeepsWhatTheRefineKeptAsAStep) {
    ChainRig rig;
    rig.engine.Previous_Results();
    rig.engine.Previous_Results();
    rig.yield.lines = 0;
    rig.yield.afterLine[1] = [&] { rig.engine.Stop_Search(); };
    rig.find("a");
    EXPECT_EQ(rig.mmo.lines, Lines{"apple pie"});
    EXPECT_EQ(rig.step(), "Step 2 of 2: refined by \"a\"");
    rig.yield.afterLine.clear();
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.mmo.lines.size(), 3u);  // Stop does not cut a set shown again
}

TEST(ResultChain, AFileNamedLikeASetsFileIsNeverShown) {
    ChainRig rig;
    rig.dir.write("KVN000000", "1:/forged\r\nforged\r\n");
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.mmo.lines, (Lines{"Apple tart", "apple TART cake"}));
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.mmo.lines, (Lines{"apple pie", "Apple tart", "apple TART cake"}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(ResultChain, ALongStringIsShortenedInTheStepText) {
    EngineRig rig;
    const std::string word = "\xc3\xa9t\xc3\xa9";  // "été": a cut must not split a character
    std::string longer = "x";                      // byte 30 falls inside a character
    while (longer.size() < 40) {
        longer += word;
    }
    rig.list.append("File=" + rig.file("f.txt", longer + "\r\n"));
    rig.find(longer);
    const std::string text = rig.engine.chain().stepText();
    EXPECT_EQ(text.rfind("Step 1 of 1: searched for \"", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "...\"");
    const std::string shown = text.substr(27, text.size() - 31);
    EXPECT_LE(shown.size(), 30u);
    EXPECT_GE(shown.size(), 27u);
    EXPECT_EQ(longer.rfind(shown, 0), 0u);
    EXPECT_NE(static_cast<unsigned char>(longer[shown.size()]) & 0xC0, 0x80);
}

// Open Results.

using OpenRig = EngineRig;

// Writes the bytes to a file and opens it as results.
std::string openSaved(EngineRig& rig, const std::string& bytes, const char* name = "saved.txt") {
    std::string path = rig.dir.write(name, bytes);
    rig.engine.OpenResults(path);
    return path;
}

TEST(OpenResults, TakesResultsSavedWithFileInfoWithAnyLineEnds) {
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"CR LF", "3:/d/a.txt\r\nred apple\r\n12:/d/b:c.txt\r\n\r\n4:/d/\x1A.txt\r\nred 12:/x\r\n"},
        {"LF", "3:/d/a.txt\nred apple\n12:/d/b:c.txt\n\n4:/d/\x1A.txt\nred 12:/x\n"},
        {"CR", "3:/d/a.txt\rred apple\r12:/d/b:c.txt\r\r4:/d/\x1A.txt\rred 12:/x"},
        {"mixed", "3:/d/a.txt\r\nred apple\n12:/d/b:c.txt\r\r\n4:/d/\x1A.txt\nred 12:/x"},
    };
    const std::string stored =
        "3:/d/a.txt\r\nred apple\r\n12:/d/b:c.txt\r\n\r\n4:/d/\x1A.txt\r\nred 12:/x\r\n";
    for (const auto& [name, bytes] : forms) {
        OpenRig rig;
        rig.list.append("File=" + rig.file("data.txt", "zzz\r\n"));
        rig.find("zzz");
        rig.engine.New_Search();  // the next Start would search the files again
        rig.recorded.run.clear();
        const std::string path = openSaved(rig, bytes);
        EXPECT_TRUE(rig.messages.shown.empty()) << name;
        EXPECT_EQ(rig.recorded.run,
                  "clear\n1 3:/d/a.txt|red apple\n2 12:/d/b:c.txt|\n3 4:/d/\x1A"
                  ".txt|red 12:/x\nfinished\n")
            << name;
        EXPECT_EQ(rig.mmo.lines, (Lines{"red apple", "", "red 12:/x"})) << name;
        EXPECT_EQ(rig.hits.value, "3") << name;
        EXPECT_EQ(rig.engine.chain().stepText(), "Step 1 of 1: opened \"saved.txt\"") << name;
        EXPECT_EQ(rig.storedRecords(), stored) << name;
        // As if a search had found them: Start refines them, Save writes them.
        rig.find("RED");
        EXPECT_EQ(rig.mmo.lines, (Lines{"red apple", "red 12:/x"})) << name;
        EXPECT_EQ(rig.engine.chain().stepText(), "Step 2 of 2: refined by \"RED\"") << name;
        const std::string out = rig.dir.file("out.txt");
        rig.engine.SaveResults(out, true);
        EXPECT_EQ(kvtest::readFile(out),
                  "3:/d/a.txt\r\nred apple\r\n4:/d/\x1A.txt\r\nred 12:/x\r\n")
            << name;
        rig.engine.Previous_Results();
        EXPECT_EQ(rig.mmo.lines.size(), 3u) << name;
        EXPECT_EQ(kvtest::readFile(path), bytes) << name << ": the file opened is left as it was";
    }
}

// Opened results are read without the 0x1A rule, so their text lines may
// hold a 0x1A; a string with one finds them there, by the plain rule. In a
// data file a 0x1A ends the file, so no line a search reads holds one.
TEST(OpenResults, AStringWithA0x1AFindsTheOpenedLinesThatHoldIt) {
    OpenRig rig;
    const std::string saved =
        "1:/d/a.txt\r\nbefore\x1A"
        "after\r\n2:/d/b.txt\r\nplain\r\n3:/d/c.txt\r\n\x1A\r\n";
    openSaved(rig, saved);
    ASSERT_EQ(rig.hits.value, "3");
    rig.find(
        "E\x1A"
        "A");
    EXPECT_EQ(rig.storedRecords(),
              "1:/d/a.txt\r\nbefore\x1A"
              "after\r\n");
    rig.engine.Previous_Results();
    rig.find("\x1A");
    EXPECT_EQ(rig.storedRecords(),
              "1:/d/a.txt\r\nbefore\x1A"
              "after\r\n3:/d/c.txt\r\n\x1A\r\n");
    // A search of a data file stops at its 0x1A: nothing after it is a line.
    rig.engine.New_Search();
    rig.list.append("File=" + rig.file("data.txt",
                                       "before\x1A"
                                       "after\r\n"));
    rig.find(
        "E\x1A"
        "A");
    EXPECT_EQ(rig.storedRecords(), "");
    EXPECT_EQ(rig.hits.value, "");
}

TEST(OpenResults, AFileNotInThatFormChangesNothing) {
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"saved without file info", "red apple\r\nred cherry\r\n"},
        {"a last record without its text line", "1:/a\r\nx\r\n2:/a\r\n"},
        {"a location line without a path", "1:\r\nx\r\n"},
        {"a line number 0", "0:/a\r\nx\r\n"},
        {"a leading zero", "07:/a\r\nx\r\n"},
        {"a sign", "-1:/a\r\nx\r\n"},
        {"no colon", "12/a\r\nx\r\n"},
        {"an empty location line", "\r\nx\r\n"},
        {"a number too long for a line", "12345678901234567890:/a\r\nx\r\n"},
        {"a bad record after good ones", "1:/a\r\nx\r\n2:/a\r\ny\r\nz\r\nw\r\n"},
        {"blanks before the number", " 1:/a\r\nx\r\n"},
        // Never held whole: longer than any path a file can be opened by.
        {"a location line of 100,000 bytes", "1:/" + std::string(100000, 'a') + "\r\nx\r\n"},
    };
    for (const auto& [name, bytes] : bad) {
        ChainRig rig;
        rig.engine.Previous_Results();
        const std::string before = rig.recorded.run;
        const std::vector<std::string> files = resultFilesIn(rig);
        const std::string path = openSaved(rig, bytes, "bad.txt");
        EXPECT_EQ(rig.messages.shown, Lines{"information: File " + path +
                                            " does not hold results saved with file info"})
            << name;
        EXPECT_EQ(rig.recorded.run, before) << name;
        EXPECT_EQ(rig.mmo.lines, (Lines{"Apple tart", "apple TART cake"})) << name;
        EXPECT_EQ(rig.step(), "Step 2 of 3: refined by \"tart\"") << name;
        EXPECT_EQ(rig.exported(), rig.set2) << name;
        EXPECT_EQ(resultFilesIn(rig), files) << name;
        rig.engine.Next_Results();
        EXPECT_EQ(rig.storedRecords(), rig.set3) << name;
    }
}

TEST(OpenResults, EdgeFiles) {
    {
        OpenRig rig;  // no records at all is a valid result set
        openSaved(rig, "");
        EXPECT_TRUE(rig.messages.shown.empty());
        EXPECT_EQ(rig.recorded.run, "clear\nfinished\n");
        EXPECT_EQ(rig.engine.chain().stepText(), "Step 1 of 1: opened \"saved.txt\"");
    }
    {
        OpenRig rig;
        const std::string missing = rig.dir.file("missing.txt");
        rig.engine.OpenResults(missing);
        rig.engine.OpenResults(rig.dir.path());
        EXPECT_EQ(rig.messages.shown,
                  (Lines{"information: File " + missing + " does not exist or can not be opened",
                         "information: File " + rig.dir.path() +
                             " does not exist or can not be opened"}));
        EXPECT_EQ(rig.recorded.run, "");
    }
    {
        ChainRig rig;  // its own result files, by any name, the third set's too
        const std::string third = rig.engine.currentResultsFile();
        ASSERT_NE(third, rig.engine.resultFiles().TempFile1.path());
        ASSERT_NE(third, rig.engine.resultFiles().TempFile2.path());
        for (const std::string& own :
             {"/proc/self/fd/" + std::to_string(rig.engine.resultFiles().TempFile2.fd()),
              rig.engine.resultFiles().TempFile1.path(), third}) {
            rig.recorded.run.clear();
            rig.messages.shown.clear();
            EXPECT_FALSE(rig.engine.OpenResults(own)) << own;
            EXPECT_EQ(rig.messages.shown,
                      Lines{"information: File " + own +
                            " is the program's own result file and is skipped"});
            EXPECT_EQ(rig.recorded.run, "") << own;
            EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"") << own;
        }
    }
}

// A results file that grows while it is read (as one another program still
// writes) is read up to the size it had when it was opened; Stop ends the
// reading, and what was read is taken.
TEST(OpenResults, ReadsUpToTheSizeAtOpenAndStopEndsIt) {
    std::string saved;
    for (int i = 1; i <= 10; ++i) {
        saved += std::to_string(i) + ":/d/a.txt\r\nline " + std::to_string(i) + "\r\n";
    }
    {
        ChainRig rig;
        const std::string path = rig.dir.write("growing.txt", saved);
        rig.yield.lines = 0;
        rig.yield.afterLine[3] = [&] {
            std::string more;
            for (int i = 11; i <= 5000; ++i) {
                more += std::to_string(i) + ":/d/a.txt\r\nline " + std::to_string(i) + "\r\n";
            }
            kvtest::writeTo(path, saved + more);
        };
        EXPECT_TRUE(rig.engine.OpenResults(path));
        EXPECT_EQ(rig.hits.value, "10");
        EXPECT_EQ(rig.storedRecords(), saved);
    }
    {
        ChainRig rig;
        const std::string path = rig.dir.write("saved.txt", saved);
        rig.yield.lines = 0;
        rig.yield.afterLine[4] = [&] { rig.engine.Stop_Search(); };
        EXPECT_TRUE(rig.engine.OpenResults(path));
        EXPECT_EQ(rig.hits.value, "4");
        EXPECT_EQ(rig.storedRecords(), saved.substr(0, saved.find("5:/d")));
        EXPECT_EQ(rig.step(), "Step 1 of 1: opened \"saved.txt\"");
    }
}

TEST(OpenResults, AWriteFailureWhileCopyingChangesNothing) {
    ChainRig rig;
    std::string big;
    for (int i = 1; i <= 5000; ++i) {
        big += std::to_string(i) + ":/d/a.txt\r\nsome matching line\r\n";
    }
    const std::string path = rig.dir.write("big.txt", big);
    rig.recorded.run.clear();
    {
        const kvtest::FileSizeLimit full(16 * 1024);
        EXPECT_THROW(rig.engine.OpenResults(path), kv::Failure);
    }
    EXPECT_EQ(rig.recorded.run, "");
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    EXPECT_EQ(resultFilesIn(rig).size(), 3u);
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    EXPECT_TRUE(rig.engine.OpenResults(path));
    EXPECT_EQ(rig.hits.value, "5000");
}

// New Search drops every set but the one shown, and the files of the sets
// dropped go. The copy that Open Results is filling belongs to no set yet;
// with two or more sets it is one of the extra files, and it must outlive
// a New Search pressed during the fill.
TEST(OpenResults, NewSearchDuringTheFillLeavesTheOpenedResultsWhole) {
    std::string saved;
    for (int i = 1; i <= 5; ++i) {
        saved += std::to_string(i) + ":/d/a.txt\r\nline " + std::to_string(i) + "\r\n";
    }
    for (const std::size_t sets : {1u, 2u, 3u}) {
        EngineRig rig;
        rig.list.append("File=" + rig.file("f.txt", "apple pie\r\nApple tart\r\ncake\r\n"));
        for (const char* step : {"apple", "tart", "pie"}) {
            if (rig.engine.chain().size() < sets) {
                rig.find(step);
            }
        }
        ASSERT_EQ(rig.engine.chain().size(), sets);
        const std::string path = rig.dir.write("saved.txt", saved);
        rig.yield.lines = 0;
        rig.yield.afterLine[2] = [&] { rig.engine.New_Search(); };
        EXPECT_TRUE(rig.engine.OpenResults(path)) << sets;
        EXPECT_EQ(rig.engine.chain().stepText(), "Step 1 of 1: opened \"saved.txt\"") << sets;
        EXPECT_EQ(rig.hits.value, "5") << sets;
        EXPECT_EQ(rig.storedRecords(), saved) << sets;
        // The set shown is in a file the process still holds.
        const Lines files = resultFilesIn(rig);
        std::error_code ec;
        const std::string current =
            std::filesystem::read_symlink(rig.engine.currentResultsFile(), ec).string();
        EXPECT_NE(std::find(files.begin(), files.end(), current), files.end()) << sets;
        // Start refines what was opened.
        rig.find("line 4");
        EXPECT_EQ(rig.storedRecords(), "4:/d/a.txt\r\nline 4\r\n") << sets;
    }
}

TEST(OpenResults, TheDialogAndABusyEngine) {
    ChainRig rig;
    const std::string saved = rig.exported();
    const std::string path = rig.dir.write("saved.txt", saved);
    kv::FileDialog dialog({kv::FileDialogSettings::Kind::Open, "Open Results",
                           "Text files|*.txt|All files|*.*", "txt", false},
                          rig.dialogs);
    rig.dialogs.answers = {std::nullopt, path};
    rig.engine.OpenResultsAs(dialog);  // cancelled
    EXPECT_EQ(rig.step(), "Step 3 of 3: refined by \"cake\"");
    rig.engine.OpenResultsAs(dialog);
    EXPECT_EQ(rig.step(), "Step 1 of 1: opened \"saved.txt\"");
    EXPECT_EQ(rig.mmo.lines, Lines{"apple TART cake"});
    // During a search: the message, and no dialog.
    rig.yield.lines = 0;
    rig.yield.afterLine[1] = [&] { rig.engine.OpenResultsAs(dialog); };
    rig.engine.New_Search();
    rig.find("apple");
    EXPECT_EQ(rig.messages.shown, Lines{kBusy});
    EXPECT_EQ(rig.dialogs.runs.size(), 2u);
}

}  // namespace
