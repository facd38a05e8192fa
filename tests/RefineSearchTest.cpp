/*
 * Tests the refine, a search within the results of the search before it. rig.find starts a new
 * search while no results are shown and a refine once there are some. A refine reads the current
 * store, a file of records with a location line and a text line each, tests the text and writes
 * the records it keeps to another file, which then becomes the current store. The tests compare
 * the two views, the hit count and the bytes of the stores; some write a store by hand and call
 * Start_ContSearch directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineRig.h"
#include "Faults.h"
#include "platform/Failure.h"

namespace {

using kvtest::EngineRig;
using Lines = std::vector<std::string>;

// Builds the bytes a store must have: both lines of a record end in CR LF and nothing stands
// between records, so {"1:/p", "hit"} gives "1:/p\r\nhit\r\n".
std::string records(const std::vector<std::pair<std::string, std::string>>& recs) {
    std::string out;
    for (const auto& [loc, text] : recs) {
        out.append(loc).append("\r\n").append(text).append("\r\n");
    }
    return out;
}

TEST(RefineSearch, NarrowsTheResultsAndKeepsEachSetInAFileOfItsOwn) {
    EngineRig rig;
    const std::string f =
        rig.file("f.txt", "apple pie\r\nApple tart\r\nbanana\r\napple TART cake\r\n");
    rig.list.append("File=" + f);
    rig.find("apple");
    // The bytes are kept here because the later checks must show that neither refine has changed
    // this file.
    const std::string firstStore = rig.storedRecords();
    ASSERT_EQ(rig.engine.currentResultsFile(), rig.engine.resultFiles().TempFile1.path());

    rig.find("tart");
    EXPECT_EQ(rig.mmo.lines, (Lines{"Apple tart", "apple TART cake"}));
    EXPECT_EQ(rig.mmo2.lines, (Lines{"2:" + f, "Apple tart", "4:" + f, "apple TART cake"}));
    EXPECT_EQ(rig.hits.value, "2");
    EXPECT_FALSE(rig.engine.flags().ResultsInTemp1);
    EXPECT_EQ(rig.engine.currentResultsFile(), rig.engine.resultFiles().TempFile2.path());
    EXPECT_EQ(rig.storedRecords(),
              records({{"2:" + f, "Apple tart"}, {"4:" + f, "apple TART cake"}}));
    // The file that was read is left as it was.
    EXPECT_EQ(kvtest::readFile(rig.engine.resultFiles().TempFile1.path()), firstStore);

    const std::string secondStore = rig.storedRecords();
    rig.find("cake");
    EXPECT_EQ(rig.mmo.lines, Lines{"apple TART cake"});
    // The earlier sets stay, for Previous Results: the third is in a third file.
    EXPECT_FALSE(rig.engine.flags().ResultsInTemp1);
    // The flag is false for the second set and for the third, so only the path tells which file is
    // current.
    EXPECT_NE(rig.engine.currentResultsFile(), rig.engine.resultFiles().TempFile1.path());
    EXPECT_NE(rig.engine.currentResultsFile(), rig.engine.resultFiles().TempFile2.path());
    EXPECT_EQ(kvtest::readFile(rig.engine.resultFiles().TempFile1.path()), firstStore);
    EXPECT_EQ(kvtest::readFile(rig.engine.resultFiles().TempFile2.path()), secondStore);
    EXPECT_EQ(rig.storedRecords(), records({{"4:" + f, "apple TART cake"}}));
    EXPECT_EQ(rig.hits.history.back(), "1");
    EXPECT_EQ(rig.status.text, "");
    // One reset for each of the three searches, refines included.
    EXPECT_EQ(rig.mmo.caretResets, 3);
    // The refine never reads the files of the list again.
    EXPECT_EQ(rig.status.history, (Lines{f, "", "", ""}));
}

// The path holds "zzz" and the texts do not, so a refine that also tested location lines would
// keep both records.
TEST(RefineSearch, TestsOnlyTheTextLineAndCopiesLocationsAsRead) {
    EngineRig rig;
    const std::string f = rig.file("zzz-dir-name.txt", "one x\r\ntwo x\r\n");
    rig.list.append("File=" + f);
    rig.find("x");
    rig.find("X");  // the same string keeps every record, in order
    EXPECT_EQ(rig.storedRecords(), records({{"1:" + f, "one x"}, {"2:" + f, "two x"}}));

    rig.find("zzz");  // only in the path
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_TRUE(rig.mmo2.lines.empty());
    // Without a hit the field is blank; it does not show "0".
    EXPECT_EQ(rig.hits.value, "");
    EXPECT_EQ(rig.storedRecords(), "");
    // With nothing shown the next Start is a new search again.
    rig.find("two");
    EXPECT_EQ(rig.mmo2.lines, (Lines{"2:" + f, "two x"}));
    // A new search stores its records in TempFile1, whichever file the last refine wrote.
    EXPECT_TRUE(rig.engine.flags().ResultsInTemp1);
}

// An empty string matches no line here, unlike std::string::find, which finds it in every string.
TEST(RefineSearch, AnEmptyStringKeepsNothing) {
    EngineRig rig;
    rig.list.append("File=" + rig.file("f.txt", "a\r\nab\r\n"));
    rig.find("a");
    rig.find("");
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_EQ(rig.storedRecords(), "");
}

TEST(RefineSearch, StopKeepsWhatWasKeptAndDropsTheRest) {
    EngineRig rig;
    const std::string f = rig.file("f.txt", "k1\r\nk2\r\nk3\r\nk4\r\n");
    rig.list.append("File=" + f);
    rig.find("k");
    // Counts the refine's records from zero, so that the hook below runs after its second record.
    rig.yield.lines = 0;
    rig.yield.afterLine[2] = [&] { rig.engine.Stop_Search(); };
    rig.find("k");
    EXPECT_EQ(rig.yield.lines, 2);  // no record read after Stop
    // The stop comes when k2 has already been read, and that record is still tested and kept.
    EXPECT_EQ(rig.mmo.lines, (Lines{"k1", "k2"}));
    EXPECT_EQ(rig.storedRecords(), records({{"1:" + f, "k1"}, {"2:" + f, "k2"}}));
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

TEST(RefineSearch, ARefineAfterAStoppedSearchSearchesAllItsRecords) {
    EngineRig rig;
    const std::string f = rig.file("f.txt", "k1\r\nk2\r\nk3\r\n");
    rig.list.append("File=" + f);
    rig.yield.afterLine[2] = [&] { rig.engine.Stop_Search(); };
    rig.find("k");
    ASSERT_EQ(rig.mmo.lines, (Lines{"k1", "k2"}));
    // The hook was meant for the first search; left in place it could stop the refine as well.
    rig.yield.afterLine.clear();
    // The match is in the last record stored before the stop, so a refine that did not reach the
    // end of the store would miss it.
    rig.find("2");
    EXPECT_EQ(rig.mmo.lines, Lines{"k2"});
    EXPECT_EQ(rig.storedRecords(), records({{"2:" + f, "k2"}}));
}

// The hook calls the engine again while the refine is still running. Had that start gone ahead,
// "zzz" would have matched nothing and the results would be lost; it is ignored without a message.
TEST(RefineSearch, AStartDuringTheRefineIsRefused) {
    EngineRig rig;
    rig.list.append("File=" + rig.file("f.txt", "k1\r\nk2\r\n"));
    rig.find("k");
    rig.yield.lines = 0;
    rig.yield.afterLine[1] = [&] { rig.engine.Start_Search("zzz"); };
    rig.find("k");
    EXPECT_EQ(rig.mmo.lines, (Lines{"k1", "k2"}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(RefineSearch, AStoreCutShortAfterALocationLineDropsThatRecord) {
    EngineRig rig;
    // Written by hand so that the store ends inside its second record: the location is there, the
    // text is not, and so nothing in it can hold "hit".
    kvtest::writeTo(rig.engine.currentResultsFile(), "1:/p\r\nhit one\r\n2:/p\r\n");
    rig.engine.Start_ContSearch("hit");
    EXPECT_EQ(rig.mmo2.lines, (Lines{"1:/p", "hit one"}));
    EXPECT_EQ(rig.storedRecords(), "1:/p\r\nhit one\r\n");
    EXPECT_EQ(rig.yield.lines, 2);  // the cut-short record was read and tested
}

// Views, hit count and output file all start with old content, so the test shows that each is
// cleared even when there is no record to read.
TEST(RefineSearch, AnEmptyInputEmptiesTheViewsAndTheOutput) {
    EngineRig rig;
    rig.mmo.lines = {"stale"};
    rig.hits.value = "9";
    kvtest::writeTo(rig.engine.resultFiles().TempFile1.path(), "old output");
    rig.engine.Start_ContSearch("");  // the current store, TempFile2, is empty
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_EQ(rig.hits.value, "");
    // The output went to the file that was not current, TempFile1, and the flag follows it even
    // though the set is empty.
    EXPECT_TRUE(rig.engine.flags().ResultsInTemp1);
    EXPECT_EQ(rig.storedRecords(), "");
}

TEST(RefineSearch, AStoreFileThatCannotBeOpenedKeepsThePreviousResults) {
    EngineRig rig;
    rig.list.append("File=" + rig.file("f.txt", "k1\r\n"));
    rig.find("k");
    {
        // The inner block lifts the limit before the checks, because reading the stored records
        // needs a descriptor too.
        const kvtest::DescriptorLimit noneLeft(rig.messages);
        rig.find("k");
    }
    EXPECT_EQ(rig.messages.shown, Lines{"information: TemporaryFile can not be opened"});
    EXPECT_EQ(rig.mmo.lines, Lines{"k1"});
    EXPECT_EQ(rig.hits.value, "1");
    // The current results stay in the file the views show.
    EXPECT_TRUE(rig.engine.flags().ResultsInTemp1);
    EXPECT_EQ(rig.storedRecords(), "1:" + rig.dir.file("f.txt") + "\r\nk1\r\n");
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    EXPECT_EQ(rig.status.text, "");
}

TEST(RefineSearch, AWriteFailureEndsItThroughTheCleanUp) {
    EngineRig rig;
    std::string bytes;
    // The text lines alone take 7 bytes for each of 20000 records, 140000 bytes in all, far over
    // the limit of 16384 set below.
    for (int i = 0; i < 20000; ++i) {
        bytes += "match\r\n";
    }
    rig.list.append("File=" + rig.file("f.txt", bytes));
    rig.find("match");
    // Set only after the first search, which has to store all its records, so that it is the
    // refine's output that meets the limit.
    const kvtest::FileSizeLimit full(16 * 1024);
    try {
        rig.find("match");
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    // The failure reaches the caller, yet on the way the search is marked as ended and the status
    // text is cleared.
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    EXPECT_EQ(rig.status.text, "");
}

// A stored text longer than the buffer is held a piece at a time: once the
// held bytes pass the buffer they are tested and cut to the last (string
// length - 1), which must be enough to find a string that lies across the
// cut. The string at every offset of the line finds every cut point.
TEST(RefineSearch, AStringAcrossTheCutOfALongHeldTextIsFound) {
    // Both sizes are smaller than the line of 40 bytes, so its text is cut several times. With 4
    // bytes, "abcde" and "abcdefghij" are also longer than the buffer itself.
    for (std::size_t buffer : {4u, 16u}) {
        kvtest::EngineRig rig(true, {.bufferSize = buffer});
        for (const std::string& needle :
             {std::string("ab"), std::string("abcde"), std::string("abcdefghij")}) {
            // For a string of 5 bytes the offsets run from 0 to 35, so it also lies at the very
            // start and the very end of the line.
            for (std::size_t at = 0; at + needle.size() <= 40; ++at) {
                // None of the strings has a q, so the filling can neither make a match nor
                // complete one.
                std::string line(40, 'q');
                line.replace(at, needle.size(), needle);
                const std::string stored = records({{"7:/data/f.txt", line}});
                // Starts a chain of its own for each round, so the store written next is the one
                // the refine reads.
                rig.engine.New_Search();
                kvtest::writeTo(rig.engine.currentResultsFile(), stored);
                rig.engine.Start_ContSearch(needle);
                EXPECT_EQ(rig.storedRecords(), stored)
                    << "'" << needle << "' at " << at << " buffer " << buffer;
                // One byte less of the string is found nowhere.
                line[at + needle.size() - 1] = 'q';
                rig.engine.New_Search();
                kvtest::writeTo(rig.engine.currentResultsFile(),
                                records({{"7:/data/f.txt", line}}));
                // All but the last byte of the string are still in the line, so a held tail joined
                // wrongly to the next piece could show up here as a false match.
                rig.engine.Start_ContSearch(needle);
                EXPECT_EQ(rig.storedRecords(), "")
                    << "'" << needle << "' cut at " << at << " buffer " << buffer;
            }
        }
    }
}

// A counter of 16 bits would wrap at 65536 and show 464. The second search differs only in letter
// case, so it keeps every record and counts all of them again.
TEST(RefineSearch, CountsPastSixteenBits) {
    EngineRig rig;
    std::string bytes;
    for (int i = 0; i < 66000; ++i) {
        bytes += "match\r\n";
    }
    rig.list.append("File=" + rig.file("f.txt", bytes));
    rig.find("match");
    rig.find("MATCH");
    EXPECT_EQ(rig.hits.value, "66000");
}

}  // namespace
