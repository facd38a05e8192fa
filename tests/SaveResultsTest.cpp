/*
 * Drives the engine's export of stored search results, with the dialog answers set by the test and
 * the messages recorded by the rig. A search fills the store; SaveResults copies it to a given
 * path, and SaveResultsAs first asks the dialog for one. To act in the middle of a search or
 * export, a test hangs a command on yield.afterLine before starting it. The output is read back
 * byte for byte, and failed or refused exports must leave the engine ready for use.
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

constexpr const char* kBusy = "information: Search still in progress. Try again later.";

struct SavedRig : EngineRig {
    std::string data;
    SavedRig() {
        data = file("data.txt", "first hit\r\nnothing\r\nsecond HIT\r\n");
        list.append("File=" + data);
        find("hit");
    }
    std::string save(bool withFileInfo) {
        const std::string out = dir.file("out.txt");
        // The answer is queued first, because the dialog is run inside SaveResultsAs. Repeated
        // calls save over the same out.txt, so the text returned is that of the latest save alone.
        dialogs.answers.emplace_back(out);
        engine.SaveResultsAs(saveDialog, withFileInfo);
        return kvtest::readFile(out);
    }
};

TEST(SaveResults, WritesTheStoreWithOrWithoutLocationLines) {
    SavedRig rig;
    // A stored record is two lines, "number:path" and the text. With `true` both are written; with
    // `false` only the text, so four lines become two.
    EXPECT_EQ(rig.save(true),
              "1:" + rig.data + "\r\nfirst hit\r\n3:" + rig.data + "\r\nsecond HIT\r\n");
    EXPECT_EQ(rig.save(false), "first hit\r\nsecond HIT\r\n");
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

TEST(SaveResults, CopiesTheStoreNotTheViews) {
    SavedRig rig;
    // Empties the views but not the store, so the save that follows still gives both records.
    rig.engine.New_Search();
    EXPECT_EQ(rig.save(false), "first hit\r\nsecond HIT\r\n");
    rig.find("second");  // a new search after New Search
    EXPECT_EQ(rig.save(false), "second HIT\r\n");
    // With no New Search before it, this looks only through the stored "second HIT". Nothing there
    // holds "first", so the store becomes empty and so does the file.
    rig.find("first");  // a refine that keeps nothing
    EXPECT_EQ(rig.save(true), "");
}

TEST(SaveResults, BeforeAnySearchGivesAnEmptyFile) {
    EngineRig rig;
    // The old contents make the check tell: an export that did nothing would leave them there.
    const std::string out = rig.dir.write("out.txt", "old contents");
    rig.engine.SaveResults(out, true);
    EXPECT_EQ(kvtest::readFile(out), "");
}

TEST(SaveResults, AStoreCutShortReadsAnEmptyLastTextLine) {
    EngineRig rig;
    // Written straight into the store: the second record has its location line but no text line.
    // The text is then read as empty, so the export adds one bare CR LF after "2:/p", or after
    // "hit" when locations are left out.
    kvtest::writeTo(rig.engine.currentResultsFile(), "1:/p\r\nhit\r\n2:/p\r\n");
    const std::string out = rig.dir.file("out.txt");
    rig.engine.SaveResults(out, true);
    EXPECT_EQ(kvtest::readFile(out), "1:/p\r\nhit\r\n2:/p\r\n\r\n");
    rig.engine.SaveResults(out, false);
    EXPECT_EQ(kvtest::readFile(out), "hit\r\n\r\n");
}

TEST(SaveResults, TheDialogRemembersNameAndFilterAndAddsTheExtension) {
    SavedRig rig;
    // Two runs of the dialog: the first gives a name without an extension, the second is
    // cancelled.
    rig.dialogs.answers = {rig.dir.file("plain"), std::nullopt};
    rig.dialogs.filterAnswers = {2};
    rig.engine.SaveResultsAs(rig.saveDialog, false);
    // The extension is added although filter 2, "All files", was chosen.
    EXPECT_EQ(kvtest::readFile(rig.dir.file("plain.txt")), "first hit\r\nsecond HIT\r\n");
    // Cancelled: nothing is written, and the dialog started where it ended.
    rig.engine.SaveResultsAs(rig.saveDialog, true);
    ASSERT_EQ(rig.dialogs.runs.size(), 2u);
    EXPECT_EQ(rig.dialogs.runs[0].startName, "");
    EXPECT_EQ(rig.dialogs.runs[0].startFilter, 1);
    // The second run starts from the name with its extension, as it was saved, and not as it was
    // typed.
    EXPECT_EQ(rig.dialogs.runs[1].startName, rig.dir.file("plain.txt"));
    EXPECT_EQ(rig.dialogs.runs[1].startFilter, 2);
    const kv::FileDialogSettings& s = rig.dialogs.runs[0].settings;
    EXPECT_EQ(s.kind, kv::FileDialogSettings::Kind::Save);
    EXPECT_EQ(s.title, "");
    EXPECT_TRUE(s.overwritePrompt);
    // The order of the pairs matters, since the chosen filter is remembered by its number.
    EXPECT_EQ(kv::filterPairs(s.filter), (std::vector<std::pair<std::string, std::string>>{
                                             {"Text files", "*.txt"}, {"All files", "*.*"}}));
}

TEST(SaveResults, IsRefusedWhileASearchOrAnotherExportRuns) {
    SavedRig rig;
    // During a search: the message, and no dialog.
    rig.yield.lines = 0;
    // The search in SavedRig has already counted its three lines, so the counter is set back to 0
    // first; otherwise the count would go on from 3 and never reach 1.
    rig.yield.afterLine[1] = [&] { rig.engine.SaveResultsAs(rig.saveDialog, true); };
    // Makes the next find read data.txt again instead of refining the stored hits.
    rig.engine.New_Search();
    rig.find("hit");
    EXPECT_EQ(rig.messages.shown, Lines{kBusy});
    EXPECT_TRUE(rig.dialogs.runs.empty());

    // During an export: a second export is refused, a Start silently,
    // and Stop has no effect on it.
    rig.messages.shown.clear();
    rig.yield.lines = 0;
    // All three commands run inside the export, after its first yield. Only the second export may
    // bring up a message, so one kBusy is expected below and not two.
    rig.yield.afterLine[1] = [&] {
        rig.engine.SaveResults(rig.dir.file("second.txt"), true);
        rig.engine.Start_Search("x");
        rig.engine.Stop_Search();
    };
    const std::string out = rig.dir.file("first.txt");
    rig.engine.SaveResults(out, false);
    EXPECT_EQ(rig.messages.shown, Lines{kBusy});
    EXPECT_FALSE(kvtest::exists(rig.dir.file("second.txt")));
    EXPECT_EQ(kvtest::readFile(out), "first hit\r\nsecond HIT\r\n");
    // The views still show the first search: the refused Start neither emptied nor refilled them.
    EXPECT_EQ(rig.mmo.lines, (Lines{"first hit", "second HIT"}));
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

TEST(SaveResults, AnOutputThatCannotBeOpenedIsReported) {
    SavedRig rig;
    const std::string bad = rig.dir.file("no/such/dir/out.txt");
    rig.engine.SaveResults(bad, true);
    EXPECT_EQ(rig.messages.shown, Lines{"information: File " + bad + " can not be opened"});
    rig.messages.shown.clear();
    // A folder can't be opened as an output file either, and gets the same message as a missing
    // path.
    rig.engine.SaveResults(rig.dir.path(), true);
    EXPECT_EQ(rig.messages.shown,
              Lines{"information: File " + rig.dir.path() + " can not be opened"});
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

// The store has no name: a file put where one might be expected changes
// nothing the export writes.
TEST(SaveResults, AFileNamedLikeAStoreIsNeverRead) {
    SavedRig rig;
    // The rig's folder is also the engine's temporary folder, so these files lie where a named
    // store would be looked for.
    for (const char* name : {"KVN000000", "KVNabcdef"}) {
        rig.dir.write(name, "1:/forged\r\nforged\r\n");
    }
    EXPECT_EQ(rig.save(false), "first hit\r\nsecond HIT\r\n");
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(SaveResults, AnExportThatDoesNotCompleteLeavesTheOldFileWhole) {
    SavedRig rig;
    const std::string out = rig.dir.write("out.txt", "precious\r\n");
    // The window closes during the export.
    rig.yield.lines = 0;
    // Abandon comes after the first line, when the export has begun but is not complete. No
    // failure is thrown; the output is simply never put in place.
    rig.yield.afterLine[1] = [&] { rig.engine.Abandon(); };
    rig.engine.SaveResults(out, true);
    EXPECT_EQ(kvtest::readFile(out), "precious\r\n");

    // A read failure of the store part-way.
    EngineRig failing;
    // Before any search the current store is TempFile2, so that is the descriptor to swap. Reading
    // /proc/self/mem from its start fails, which stands for a disk error.
    ASSERT_TRUE(
        kvtest::replaceDescriptor(failing.engine.resultFiles().TempFile2.fd(), "/proc/self/mem"));
    try {
        failing.engine.SaveResults(out, true);
        FAIL() << "no failure";
    } catch (const kv::Failure&) {
    }
    // `out` still holds the text from before both attempts: neither the abandoned nor the failed
    // export touched it.
    EXPECT_EQ(kvtest::readFile(out), "precious\r\n");
    EXPECT_FALSE(failing.engine.flags().SearchInProgress);
}

}  // namespace

namespace {

// A full temporary folder (here a limit on file size, which cuts a write
// short just as a full disk does): the failure is reported once, the store
// keeps its records whole up to the last complete one, the summary says so,
// and a save writes exactly those records.
TEST(SaveResults, AFullTemporaryFolderKeepsTheStoresRecordsWhole) {
    // A new search and a refine write to different store files, so both have to keep the rule.
    for (const bool refine : {false, true}) {
        EngineRig rig;
        std::string lines;
        for (int i = 0; i < 3000; ++i) {
            lines += "a matching line, number " + std::to_string(i) + "\n";
        }
        const std::string data = rig.file("data-with-a-long-name.txt", lines);
        rig.list.append("File=" + data);
        // This search completes before the limit applies, so that only the refine's own store is
        // cut short.
        if (refine) {
            rig.find("matching");
        }
        rig.messages.shown.clear();
        {
            // Allows 40977 bytes a file, far less than 3000 records need. The block ends the limit
            // again before the export below writes its file.
            const kvtest::FileSizeLimit full(40 * 1024 + 17);
            try {
                rig.find(refine ? "line" : "matching");
                ADD_FAILURE() << "not reported";
            } catch (const kv::Failure& e) {
                EXPECT_STREQ(e.what(), "Stream write error") << refine;
            }
        }
        EXPECT_EQ(rig.messages.shown, Lines{}) << refine;
        const std::string stored = rig.storedRecords();
        std::string expected;
        std::size_t n = 0;
        // Builds whole records until they are at least as long as the store, counting them in n.
        // If the store ended inside a record, `expected` would come out longer and the comparison
        // would fail. Record n is "n+1:path" with the text of number n, in the refined store too.
        while (expected.size() < stored.size()) {
            expected += std::to_string(n + 1) + ":" + data + "\r\na matching line, number " +
                        std::to_string(n) + "\r\n";
            ++n;
        }
        // The bounds show that a real part was kept and that something was in fact cut off.
        EXPECT_GT(n, 100u) << refine;
        EXPECT_LT(n, 3000u) << refine;
        EXPECT_TRUE(stored == expected) << refine << ": the store ends inside a record";
        const kv::SearchSummary& s = rig.views.lastSummary();
        EXPECT_TRUE(s.storeCut) << refine;
        EXPECT_EQ(s.stored, n) << refine;
        ASSERT_LT(n, 1000u);  // no thousands separator in the text below
        const std::string text = kv::summaryText(s);
        // Only the part from the first ';' is compared, so the wording of the counts before it is
        // left open.
        EXPECT_EQ(text.substr(text.find(';')), "; the temporary folder is full: only the first " +
                                                   std::to_string(n) +
                                                   " records are kept for saving")
            << text;
        const std::string out = rig.dir.file("out.txt");
        rig.engine.SaveResults(out, true);
        EXPECT_TRUE(kvtest::readFile(out) == expected) << refine;
    }
}

}  // namespace
