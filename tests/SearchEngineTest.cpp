/*
 * Runs the search engine on small files through a rig that records its views, hit count, status
 * line, messages and yields. Paths go into the list, a search reads the files line by line, and
 * each match goes to mmo as text, and to mmo2 and the store as a location line with its text.
 * Commands hung on yield.afterLine run in the middle of a search and show what they may change
 * there. Failures are brought about by real means, such as a missing folder, an unreadable file or
 * a limit on file size. A last test checks a sink that hands its calls on to another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Faults.h"
#include "lists/SearchList.h"
#include "platform/Failure.h"
#include "search/SearchEngine.h"

namespace {

using Lines = std::vector<std::string>;

using Rig = kvtest::EngineRig;

TEST(NewSearch, FindsEveryMatchingLineAsARecord) {
    Rig rig;
    // Five lines, with matches on 2, 4 and 5. The empty third line is counted too, and the last
    // line has no line end but is still searched.
    const std::string a = rig.file("a.txt", "one\r\nfind Me\r\n\r\nFIND me again\r\nlast find");
    const std::string b = rig.file("b.txt", "x\nfind\n");
    rig.list.append("File=" + a);
    // An empty entry is passed over: it brings no message and no line in the status history.
    rig.list.append("");
    rig.list.append(b);  // no "=": the whole entry is the path
    // The same file listed twice is searched twice, and its records appear twice.
    rig.list.append("File=" + a);
    rig.find("find");

    const Lines texts = {"find Me", "FIND me again", "last find", "find",
                         "find Me", "FIND me again", "last find"};
    EXPECT_EQ(rig.mmo.lines, texts);
    const Lines located = {"2:" + a,    "find Me",       "4:" + a, "FIND me again", "5:" + a,
                           "last find", "2:" + b,        "find",   "2:" + a,        "find Me",
                           "4:" + a,    "FIND me again", "5:" + a, "last find"};
    EXPECT_EQ(rig.mmo2.lines, located);
    std::string stored;
    for (const std::string& l : located) {
        stored += l + "\r\n";
    }
    EXPECT_EQ(rig.storedRecords(), stored);
    EXPECT_EQ(rig.hits.value, "7");
    // The count is emptied when the search starts and then shown anew at each hit, not once at the
    // end.
    EXPECT_EQ(rig.hits.history, (Lines{"", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(rig.status.history, (Lines{a, b, a, ""}));
    EXPECT_EQ(rig.mmo.caretResets, 1);
    EXPECT_EQ(rig.mmo2.caretResets, 1);
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.yield.lines, 5 + 2 + 5);  // one yield per line read
    const kv::SearchFlags& f = rig.engine.flags();
    EXPECT_FALSE(f.SearchInProgress);
    // The flag is false after start-up, so the first search writes to TempFile1 and makes that the
    // current store.
    EXPECT_TRUE(f.ResultsInTemp1);
    EXPECT_FALSE(f.NewSearchPending);
    EXPECT_EQ(rig.engine.currentResultsFile(), rig.engine.resultFiles().TempFile1.path());
}

TEST(NewSearch, ReadsLinesByTheReadingRuleAndNumbersThemFromOne) {
    Rig rig;
    const std::string f = rig.file("f.txt", "\nhit a\r\r\nhit b\nhit c\x1Ahit d\r\n");
    rig.list.append("File=" + f);
    rig.find("HIT");
    EXPECT_EQ(rig.mmo2.lines, (Lines{"2:" + f, "hit a", "4:" + f, "hit b", "5:" + f, "hit c"}));
}

TEST(NewSearch, ReportsEachFileThatCannotBeOpenedAndGoesOn) {
    Rig rig;
    const std::string good = rig.file("good.txt", "hit\r\n");
    const std::string missing = rig.dir.file("missing.txt");
    rig.list.append("File=" + missing);
    rig.list.append("File=");  // the whole entry is the path
    // A folder in the list is reported like a missing file.
    rig.list.append("File=" + rig.dir.path());
    rig.list.append("File=" + good);
    rig.find("hit");
    EXPECT_EQ(
        rig.messages.shown,
        (Lines{"information: File " + missing + " does not exist or can not be opened",
               "information: File File= does not exist or can not be opened",
               "information: File " + rig.dir.path() + " does not exist or can not be opened"}));
    EXPECT_EQ(rig.mmo.lines, Lines{"hit"});
    // Paths that fail are in the history as well, since the status shows a path even when its file
    // cannot be opened.
    EXPECT_EQ(rig.status.history, (Lines{missing, "File=", rig.dir.path(), good, ""}));
}

TEST(NewSearch, EmptyStringOrEmptyListFindsNothing) {
    Rig rig;
    const std::string f = rig.file("f.txt", "a\r\nb\r\nc\r\n");
    rig.list.append("File=" + f);
    // An empty search string matches no line; it does not match them all.
    rig.find("");
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_EQ(rig.hits.value, "");
    EXPECT_EQ(rig.yield.lines, 3);  // the file is read to its end all the same

    rig.find("b");
    ASSERT_EQ(rig.mmo.lines, Lines{"b"});
    // With nothing listed the search still starts afresh: the hit for "b" goes from both views and
    // from the store, and the count shows nothing rather than "0".
    rig.list.clear();
    rig.engine.Start_NewSearch("b");
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_TRUE(rig.mmo2.lines.empty());
    EXPECT_EQ(rig.hits.value, "");
    EXPECT_EQ(rig.storedRecords(), "");
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(NewSearch, TheCountShowsTheTrueNumberPastSixteenBits) {
    Rig rig;
    std::string bytes;
    // 70000 is past 65535; a count kept in 16 bits would show 70000 - 65536 = 4464.
    for (int i = 0; i < 70000; ++i) {
        bytes += "match\r\n";
    }
    rig.list.append("File=" + rig.file("many.txt", bytes));
    rig.find("match");
    EXPECT_EQ(rig.hits.value, "70000");
    EXPECT_EQ(rig.mmo.lines.size(), 70000u);
    EXPECT_EQ(rig.engine.hitCount(), 70000u);
}

// Commands that run during the yield of a search, at an exact line.
TEST(SearchDuringItsYield, StopEndsTheSearchBeforeTheNextLine) {
    Rig rig;
    const std::string f = rig.file("f.txt", "m1\r\nm2\r\nm3\r\nm4\r\nm5\r\n");
    rig.list.append("File=" + f);
    rig.list.append("File=" + f);
    // Runs after m3 has been recorded, so three hits stay. Neither m4 nor the second listing of
    // the file is read, as the three yields show.
    rig.yield.afterLine[3] = [&] { rig.engine.Stop_Search(); };
    rig.find("m");
    EXPECT_EQ(rig.mmo.lines, (Lines{"m1", "m2", "m3"}));
    EXPECT_EQ(rig.storedRecords(),
              "1:" + f + "\r\nm1\r\n2:" + f + "\r\nm2\r\n3:" + f + "\r\nm3\r\n");
    EXPECT_EQ(rig.hits.value, "3");
    EXPECT_EQ(rig.yield.lines, 3);
    EXPECT_EQ(rig.status.text, "");
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    // The request stays set after the search has ended, so the next search must not take it for
    // its own.
    EXPECT_TRUE(rig.engine.flags().StopRequested);
}

TEST(SearchDuringItsYield, StopBeforeStartDoesNotShortenTheNextSearch) {
    Rig rig;
    rig.list.append("File=" + rig.file("f.txt", "m1\r\nm2\r\n"));
    // Given while nothing runs, so it has to be forgotten when the search starts.
    rig.engine.Stop_Search();
    rig.find("m");
    EXPECT_EQ(rig.mmo.lines, (Lines{"m1", "m2"}));
}

TEST(SearchDuringItsYield, StartIsRefusedSilently) {
    Rig rig;
    rig.list.append("File=" + rig.file("f.txt", "m1\r\nm2\r\nm3\r\n"));
    rig.yield.afterLine[2] = [&] {
        rig.engine.Start_Search("other");
        // The flag was true before the search and is already false during it; the refused Start
        // must not set it again.
        EXPECT_FALSE(rig.engine.flags().NewSearchPending);
    };
    rig.engine.Start_Search("m");
    EXPECT_EQ(rig.mmo.lines, (Lines{"m1", "m2", "m3"}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(SearchDuringItsYield, NewSearchEmptiesTheViewsWhileTheSearchGoesOn) {
    Rig rig;
    const std::string f = rig.file("f.txt", "m1\r\nm2\r\nm3\r\nm4\r\n");
    rig.list.append("File=" + f);
    // Runs after m1 and m2 were shown. Both views lose them and go on with m3, while the store and
    // the running count keep all four.
    rig.yield.afterLine[2] = [&] {
        rig.engine.New_Search();
        EXPECT_TRUE(rig.engine.flags().NewSearchPending);
        EXPECT_TRUE(rig.mmo.lines.empty());
        EXPECT_EQ(rig.hits.value, "");
    };
    rig.find("m");
    EXPECT_EQ(rig.mmo.lines, (Lines{"m3", "m4"}));
    EXPECT_EQ(rig.mmo2.lines, (Lines{"3:" + f, "m3", "4:" + f, "m4"}));
    EXPECT_EQ(rig.hits.value, "4");  // counted from the search's start
    EXPECT_EQ(rig.storedRecords(), "1:" + f + "\r\nm1\r\n2:" + f + "\r\nm2\r\n3:" + f +
                                       "\r\nm3\r\n4:" + f + "\r\nm4\r\n");
    // The flag set in mid-search does not outlast it: it is false again at the end.
    EXPECT_FALSE(rig.engine.flags().NewSearchPending);
}

TEST(SearchDuringItsYield, AShortenedListIsNeverReadPastItsEnd) {
    Rig rig;
    const std::string f = rig.file("f.txt", "m1\r\nm2\r\n");
    for (int i = 0; i < 3; ++i) {
        rig.list.append("File=" + f);
    }
    // Clears the list while its first file is being read. Entries 2 and 3 are gone by the time
    // that file ends, so the list's length has to be looked at again before each entry.
    rig.yield.afterLine[1] = [&] { rig.list.clear(); };
    rig.find("m");
    EXPECT_EQ(rig.mmo.lines, (Lines{"m1", "m2"}));  // the open file is read to its end
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

TEST(NewSearch, AResultFileThatCannotBeOpenedLeavesThePreviousResults) {
    // Start-up is left to the test, because TMPDIR has to point to the missing folder before the
    // result files are made.
    Rig rig(false);
    kvtest::ScopedEnv missing("TMPDIR", rig.dir.file("no-such-folder"));
    rig.engine.startUp();  // nothing checked here
    EXPECT_EQ(rig.engine.resultFiles().TempFile1.path(), "");
    rig.list.append("File=" + rig.file("f.txt", "m\r\n"));
    // Filled by hand, so that the checks can tell views left alone from views emptied and not
    // refilled.
    rig.mmo.lines = {"earlier"};
    rig.hits.value = "1";
    rig.engine.flags().NewSearchPending = true;
    rig.find("m");
    EXPECT_EQ(rig.messages.shown, Lines{"information: TemporaryFile can not be opened"});
    EXPECT_EQ(rig.mmo.lines, Lines{"earlier"});
    EXPECT_EQ(rig.hits.value, "1");
    // No path was ever shown: the search gave up before its first file, but still cleared the
    // status line and reset the caret.
    EXPECT_EQ(rig.status.history, Lines{""});
    EXPECT_EQ(rig.mmo.caretResets, 1);
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    EXPECT_TRUE(rig.engine.flags().ResultsInTemp1);
}

TEST(NewSearch, AReadFailureEndsTheSearchAfterItsCleanUp) {
    Rig rig;
    const std::string f = rig.file("f.txt", "m1\r\n");
    rig.list.append("File=" + f);
    rig.list.append("File=/proc/self/mem");  // reading it fails
    rig.list.append("File=" + f);
    // The failure is thrown on to the caller, but only after the flags, the status line and the
    // store have been put in order.
    try {
        rig.engine.Start_Search("m");
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("/proc/self/mem"), std::string::npos);
    }
    // One m1 and not two: the entry after the failing one is not searched.
    EXPECT_EQ(rig.mmo.lines, Lines{"m1"});
    EXPECT_EQ(rig.storedRecords(), "1:" + f + "\r\nm1\r\n");
    EXPECT_EQ(rig.status.text, "");
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    EXPECT_FALSE(rig.engine.flags().NewSearchPending);
}

// The records found before the read failure wait in the writer's buffer;
// with the disk full its flush at the clean-up fails too. The read failure
// came first, and it is the one the user needs to hear about.
TEST(NewSearch, AReadFailureIsReportedEvenWhenTheStoreCannotBeFlushedAfterIt) {
    Rig rig;
    const std::string f = rig.file("f.txt", "m1\r\n");
    rig.list.append("File=" + f);
    rig.list.append("File=/proc/self/mem");
    // One byte is less than the waiting record needs, so the flush cannot succeed.
    const kvtest::FileSizeLimit full(1);
    try {
        rig.engine.Start_Search("m");
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        // Had the flush failure taken the place of the first one, the text would not name
        // /proc/self/mem.
        EXPECT_NE(std::string(e.what()).find("/proc/self/mem"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

TEST(NewSearch, AWriteFailureOfTheResultFileEndsTheSearch) {
    Rig rig;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "match\r\n";
    }
    rig.list.append("File=" + rig.file("f.txt", bytes));
    // Set after f.txt has been written, as that file alone is 140000 bytes. The store needs more
    // than that for 20000 records, so it must fail on the way.
    const kvtest::FileSizeLimit full(16 * 1024);
    try {
        rig.engine.Start_Search("match");
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_LT(rig.mmo.lines.size(), 20000u);
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    EXPECT_EQ(rig.status.text, "");
}

TEST(ResultFiles, TwoPrivateFilesLiveFromStartUpToClose) {
    Rig rig;
    const kv::ResultFiles& s = rig.engine.resultFiles();
    EXPECT_EQ(s.TempDir, rig.dir.path() + "/");
    const std::string one = s.TempFile1.path();
    const std::string two = s.TempFile2.path();
    ASSERT_NE(one, two);
    // No name in the folder: only the descriptor reaches them.
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.path()));
    for (const std::string& p : {one, two}) {
        // The path goes through the process's own descriptor, so it is good only while that
        // descriptor stays open.
        EXPECT_EQ(p.rfind("/proc/self/fd/", 0), 0u) << p;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
    EXPECT_FALSE(rig.engine.flags().ResultsInTemp1);
    EXPECT_TRUE(rig.engine.flags().NewSearchPending);
    // The current store is file two while the flag is false, which leaves file one free for the
    // first search to write.
    EXPECT_EQ(rig.engine.currentResultsFile(), two);
    // Closing the descriptors is enough to end both files: their paths stop existing, and no name
    // is left to delete.
    rig.engine.FormClose();
    EXPECT_FALSE(kvtest::exists(one));
    EXPECT_FALSE(kvtest::exists(two));
}

TEST(NewSearchCommand, EmptiesViewsAndCountAndAsksForANewSearch) {
    Rig rig;
    rig.list.append("File=" + rig.file("f.txt", "m\r\n"));
    rig.find("m");
    // Taken before the command, so the comparison shows that only the views and the count were
    // emptied.
    const std::string stored = rig.storedRecords();
    rig.engine.New_Search();
    EXPECT_TRUE(rig.mmo.lines.empty());
    EXPECT_TRUE(rig.mmo2.lines.empty());
    EXPECT_EQ(rig.hits.value, "");
    EXPECT_TRUE(rig.engine.flags().NewSearchPending);
    EXPECT_EQ(rig.storedRecords(), stored);  // the store is left alone
}

}  // namespace

namespace {

// Writes each callback as a line; a long text as its pieces, never joined.
struct PieceSink : kv::IResultsSink {
    std::string run;
    void clear() override { run += "clear\n"; }
    void file(std::string_view path) override { run += "file " + std::string(path) + "\n"; }
    void record(std::string_view location, std::string_view text, std::uint64_t count) override {
        run += "record " + std::to_string(count) + " " + std::string(location) + "|" +
               std::string(text) + "\n";
    }
    void longRecord(std::string_view location, kv::IRecordText& text,
                    std::uint64_t count) override {
        run += "long " + std::to_string(count) + " " + std::string(location);
        // An empty piece marks the end. Each piece is copied before next() is called again,
        // because the view it came in need not outlast that call.
        for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
            run += "|" + std::string(piece);
        }
        run += "\n";
    }
    void finished() override { run += "finished\n"; }
    void summarized(const kv::SearchSummary& summary) override {
        run += "summary " + std::to_string(summary.records) + "\n";
    }
};

struct Pieces : kv::IRecordText {
    std::vector<std::string> left;
    // Hands out the pieces in order, then an empty view for the end. An empty string among them
    // would therefore end the text early.
    std::string_view next() override {
        if (left.empty()) {
            return {};
        }
        // Copied out before the erase, so that the returned view points at `last` and stays good
        // until the next call.
        last = left.front();
        left.erase(left.begin());
        return last;
    }
    std::string last;
};

TEST(ResultsSink, AForwardingSinkHandsOnEveryCallbackALongTextAsItsPieces) {
    PieceSink target;
    kv::ForwardingSink sink(target);
    sink.clear();
    sink.file("/d/a.txt");
    sink.record("3:/d/a.txt", "a line", 1);
    Pieces text;
    text.left = {"one ", "piece ", "at a time"};
    // The text can be read only once, so a forwarding sink that looked at the pieces itself would
    // leave none for the target.
    sink.longRecord("9:/d/a.txt", text, 2);
    kv::SearchSummary summary;
    summary.records = 2;
    sink.summarized(summary);
    sink.finished();
    // The bars show where pieces began: three of them mean that the text came through as three
    // pieces, while a joined one would have a single bar.
    EXPECT_EQ(target.run,
              "clear\nfile /d/a.txt\nrecord 1 3:/d/a.txt|a line\n"
              "long 2 9:/d/a.txt|one |piece |at a time\nsummary 2\nfinished\n");
}

}  // namespace
