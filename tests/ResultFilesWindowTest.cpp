// The window's result files: its own files in the list, a file replaced
// under it, the chain of result sets and its commands, Open Results.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "WindowRig.h"

namespace {

using Lines = std::vector<std::string>;

struct Window : kvtest::WindowRig {
    std::string data;
    Window() {
        // Delivers pending Qt events from the hook, so events posted earlier are handled at that
        // point and not held back until a test runs the event loop itself.
        yield.beforeCommand = [] { QCoreApplication::processEvents(); };
        data = dir.write("data.txt", "red apple\r\ngreen apple\r\nred cherry\r\n");
        open();
    }
    const kv::ResultFiles& files() const { return form->engine().resultFiles(); }
    // Calls Start_Search directly, so the outcome can be checked as soon as this returns. With a
    // set already shown, the call refines that set; otherwise it searches the files in the list.
    void search(const char* text) {
        form->SearchStrEdt()->setText(text);
        form->Start_Search();
    }
};

TEST(ResultFilesInTheWindow, AListNamingThemSkipsThemWithAMessage) {
    Window w;
    // The result files have no name in the folder, so the list reaches the first one through its
    // descriptor link and the second through the path its own object gives. Both forms must be
    // recognized.
    const std::string own = "/proc/self/fd/" + std::to_string(w.files().TempFile1.fd());
    w.form->FilesLst().append("File=" + own);
    w.form->FilesLst().append("File=" + w.files().TempFile2.path());
    w.form->FilesLst().append("File=" + w.data);
    // One Start meets both result files before the data file. Each is skipped with its own
    // message, in list order, and the search still goes on to the data file.
    w.search("red");
    EXPECT_EQ(w.messages.shown, (Lines{"information: File " + own +
                                           " is the program's own result file and is skipped",
                                       "information: File " + w.files().TempFile2.path() +
                                           " is the program's own result file and is skipped"}));
    EXPECT_EQ(w.shown(), "red apple\nred cherry");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2");
}

// The result files have no name: a link planted where one might be looked
// for changes nothing, and the next Starts work on.
TEST(ResultFilesInTheWindow, ALinkPlantedInTheFolderChangesNothing) {
    Window w;
    w.form->FilesLst().append("File=" + w.data);
    w.search("red");
    // The link leads to the data file, so a result set written through this name would overwrite
    // the user's data. The last check reads the data file back to show that its bytes are the
    // same.
    ASSERT_EQ(::symlink(w.data.c_str(), w.dir.file("KVN000000").c_str()), 0);
    w.search("apple");
    EXPECT_EQ(w.messages.shown, Lines{});
    // "green apple" is absent because the second Start refined the "red" set and did not search
    // the file again.
    EXPECT_EQ(w.shown(), "red apple");
    EXPECT_EQ(kvtest::readFile(w.data), "red apple\r\ngreen apple\r\nred cherry\r\n");
}

struct ChainWindow : Window {
    ChainWindow() { form->FilesLst().append("File=" + data); }
    bool enabled(const char* name) const { return item(name)->isEnabled(); }
    std::string step() const { return form->Steppnl()->text().toStdString(); }
    // Pending events are run before the text is read, so an update of Displaymmo2 that is still
    // queued is not missed.
    std::string located() const {
        QCoreApplication::processEvents();
        return form->Displaymmo2()->text().toStdString();
    }
    // The result files held open: they have no name in the folder.
    int resultFiles() const {
        int n = 0;
        // The closing slash keeps out a folder whose name merely begins with the same characters.
        const std::string prefix = dir.path() + "/";
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
            // Linux adds " (deleted)" to the link target of an open file that has been unlinked,
            // which tells the result files from data.txt when that is open. The whole && chain is
            // the condition of ?:, so a descriptor adds 1 or 0; a link that cannot be read sets ec
            // and adds 0.
            n += !ec && to.rfind(prefix, 0) == 0 && to.find(" (deleted)") != std::string::npos ? 1
                                                                                               : 0;
        }
        return n;
    }
};

TEST(ResultChainInTheWindow, HasItsCommandsWhereTheirLettersAreFree) {
    ChainWindow w;
    const std::vector<std::pair<const char*, const char*>> items = {
        {"previousResults", "&Previous Results"},
        {"nextResults", "Ne&xt Results"},
        {"openResults", "op&En Results..."},
    };
    for (const auto& [name, caption] : items) {
        ASSERT_NE(w.item(name), nullptr) << name;
        EXPECT_EQ(w.item(name)->text().toStdString(), caption);
    }
    EXPECT_EQ(w.item("previousResults")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(w.item("nextResults")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
    // Open Results follows the save results submenu.
    const QList<QAction*> file = w.form->findChild<QMenu*>("File1")->actions();
    // A plain action has no submenu, so menu() is tested for null before its name is read.
    const auto results = std::find_if(file.begin(), file.end(), [](QAction* a) {
        return a->menu() != nullptr && a->menu()->objectName() == "saveResultsas1";
    });
    ASSERT_NE(results, file.end());
    EXPECT_EQ(*(results + 1), w.item("openResults"));
    // Each letter is taken once in its menu.
    for (const char* menu : {"File1", "Search1"}) {
        // The list starts empty for each menu, because the same letter may serve once in File1 and
        // once in Search1.
        std::vector<QChar> letters;
        for (QAction* a : w.form->findChild<QMenu*>(menu)->actions()) {
            const QString t = a->text();
            const qsizetype amp = t.indexOf('&');
            // The size test keeps at(amp + 1) inside the text when the & comes last. Hidden
            // actions are left out, so their letters count as free.
            if (amp >= 0 && amp + 1 < t.size() && a->isVisible()) {
                // Lower case makes "&P" and "&p" clash; "op&En Results..." is recorded as e.
                const QChar c = t.at(amp + 1).toLower();
                EXPECT_EQ(std::count(letters.begin(), letters.end(), c), 0)
                    << menu << " " << t.toStdString();
                letters.push_back(c);
            }
        }
    }
    // Nothing to go to yet.
    EXPECT_FALSE(w.enabled("previousResults"));
    EXPECT_FALSE(w.enabled("nextResults"));
    EXPECT_TRUE(w.enabled("openResults"));
    EXPECT_EQ(w.step(), "");
}

TEST(ResultChainInTheWindow, StepsBackAndForthWithTheKeysAndShowsTheStep) {
    ChainWindow w;
    w.form->show();
    // Qt delivers shortcuts to the active window, so the Alt+arrow keys below would do nothing if
    // the test did not wait for activation.
    QApplication::setActiveWindow(w.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    w.search("red");
    EXPECT_EQ(w.step(), "Step 1 of 1: searched for \"red\"");
    EXPECT_FALSE(w.enabled("previousResults"));
    w.search("apple");
    // Case is ignored here, so this keeps the same single record as "apple". It still becomes a
    // step of its own, which gives the chain its third set.
    w.search("APPLE");
    EXPECT_EQ(w.step(), "Step 3 of 3: refined by \"APPLE\"");
    EXPECT_TRUE(w.enabled("previousResults"));
    EXPECT_FALSE(w.enabled("nextResults"));

    // The keys go to the search field, which shows that the shortcuts work while the user is
    // typing there. Two presses lead from step 3 to step 1.
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(w.step(), "Step 1 of 3: searched for \"red\"");
    EXPECT_EQ(w.shown(), "red apple\nred cherry");
    EXPECT_EQ(w.located(), "1:" + w.data + "\nred apple\n3:" + w.data + "\nred cherry");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2");
    EXPECT_FALSE(w.enabled("previousResults"));
    EXPECT_TRUE(w.enabled("nextResults"));
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(w.step(), "Step 2 of 3: refined by \"apple\"");
    EXPECT_EQ(w.shown(), "red apple");

    // A Start from here branches; New Search drops the chain.
    w.search("cherry");
    // Step 2 held just "red apple", so refining it by "cherry" leaves nothing. The empty set still
    // counts as a step and takes the place of the old step 3.
    EXPECT_EQ(w.shown(), "");
    EXPECT_EQ(w.step(), "Step 3 of 3: refined by \"cherry\"");
    EXPECT_FALSE(w.enabled("nextResults"));
    w.button("BitBtn2")->click();
    EXPECT_EQ(w.step(), "");
    EXPECT_FALSE(w.enabled("previousResults"));
    EXPECT_FALSE(w.enabled("nextResults"));
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(ResultChainInTheWindow, TheCommandsAreOffWhileASearchOrAnExportRuns) {
    ChainWindow w;
    w.search("red");
    w.search("apple");
    std::vector<std::string> during;
    const auto look = [&] {
        // The two digits are the enabled states of Previous and Next, so "00" means both are off.
        // The step text is noted with them to show which set is current at that moment.
        during.push_back(std::to_string(w.enabled("previousResults")) +
                         std::to_string(w.enabled("nextResults")) + " " + w.step());
        w.item("previousResults")->trigger();  // does nothing while disabled
    };
    w.yield.lines = 0;
    w.yield.afterLine[1] = look;
    w.item("previousResults")->trigger();  // its refill yields too
    w.yield.lines = 0;
    w.search("cherry");
    w.yield.lines = 0;
    w.dialogs.answers = {w.dir.file("out.txt")};
    w.item("WithFileInfo1")->trigger();
    // The step text already names the set being filled: the step back reads "Step 1 of 2" during
    // its refill, and the refine reads "cherry" after its first line.
    EXPECT_EQ(during, (Lines{"00 Step 1 of 2: searched for \"red\"",
                             "00 Step 2 of 2: refined by \"cherry\"",
                             "00 Step 2 of 2: refined by \"cherry\""}));
    EXPECT_TRUE(w.enabled("previousResults"));
    EXPECT_EQ(kvtest::readFile(w.dir.file("out.txt")), "3:" + w.data + "\r\nred cherry\r\n");
}

TEST(ResultChainInTheWindow, OpenResultsFromTheMenu) {
    ChainWindow w;
    w.search("apple");
    const std::string saved =
        w.dir.write("saved.txt", "7:/far/notes.txt\nan apple a day\n9:/far/notes.txt\nno\n");
    const std::string plain = w.dir.write("plain.txt", "an apple a day\r\n");
    // The dialog gives these answers in order: first the file that is refused, then the one that
    // is taken. The refusal must leave the shown records and the step as they were.
    w.dialogs.answers = {plain, saved};
    w.item("openResults")->trigger();
    EXPECT_EQ(w.messages.shown,
              Lines{"information: File " + plain + " does not hold results saved with file info"});
    EXPECT_EQ(w.shown(), "red apple\ngreen apple");
    EXPECT_EQ(w.step(), "Step 1 of 1: searched for \"apple\"");
    w.item("openResults")->trigger();
    EXPECT_EQ(w.shown(), "an apple a day\nno");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2");
    EXPECT_EQ(w.step(), "Step 1 of 1: opened \"saved.txt\"");
    const kv::FileDialogSettings& s = w.dialogs.runs.at(0).settings;
    EXPECT_EQ(s.kind, kv::FileDialogSettings::Kind::Open);
    EXPECT_EQ(s.title, "Open Results");
    // The second dialog starts at the file chosen in the first, although that file was refused.
    EXPECT_EQ(w.dialogs.runs.at(1).startName, plain);
    // Start refines them; Save writes them.
    w.search("APPLE");
    EXPECT_EQ(w.shown(), "an apple a day");
    EXPECT_EQ(w.step(), "Step 2 of 2: refined by \"APPLE\"");
    w.dialogs.answers.emplace_back(w.dir.file("again.txt"));
    w.item("WithFileInfo1")->trigger();
    EXPECT_EQ(kvtest::readFile(w.dir.file("again.txt")), "7:/far/notes.txt\r\nan apple a day\r\n");
}

TEST(ResultChainInTheWindow, AnOpenedSetHasItsSummaryAndIsRefinedByTheOptionsSet) {
    ChainWindow w;
    auto summary = [&] {
        QCoreApplication::processEvents();  // the status bar is written when events run
        return w.form->Summarypnl()->text().toStdString();
    };
    const std::string saved =
        w.dir.write("saved.txt",
                    "7:/far/notes.txt\nan Apple a day\n9:/far/notes.txt\nan apple pie\n"
                    "12:/far/notes.txt\nno\n");
    w.dialogs.answers = {saved};
    w.item("openResults")->trigger();
    // Just the start of the summary is compared; what follows the parenthesis is left open.
    EXPECT_EQ(summary().rfind("3 records opened (", 0), 0u) << summary();
    // Match case set in the window: the refine of the opened set uses it.
    w.item("matchCase")->trigger();
    ASSERT_TRUE(w.item("matchCase")->isChecked());
    w.search("Apple");
    // With match case on, "Apple" keeps the first of the three records and drops "an apple pie".
    // With the option off, "APPLE" further down keeps both.
    EXPECT_EQ(w.shown(), "an Apple a day");
    EXPECT_EQ(w.step(), "Step 2 of 2: refined by \"Apple\" (match case)");
    EXPECT_EQ(summary().rfind("1 of 3 records kept with match case (", 0), 0u) << summary();
    // Back to the opened set and on again, as with a searched one.
    w.item("previousResults")->trigger();
    EXPECT_EQ(w.shown(), "an Apple a day\nan apple pie\nno");
    EXPECT_EQ(w.step(), "Step 1 of 2: opened \"saved.txt\"");
    EXPECT_EQ(summary().rfind("3 records opened (", 0), 0u) << summary();
    w.item("nextResults")->trigger();
    EXPECT_EQ(w.shown(), "an Apple a day");
    // The summary of the refine comes back with its set, including the match case note, although
    // no new refine was run.
    EXPECT_EQ(summary().rfind("1 of 3 records kept with match case (", 0), 0u) << summary();
    // A refine from the opened set again, with the option off: a new branch.
    w.item("previousResults")->trigger();
    // A second trigger unchecks the option. The next Start replaces the match case step, so the
    // chain has two steps again.
    w.item("matchCase")->trigger();
    w.search("APPLE");
    EXPECT_EQ(w.shown(), "an Apple a day\nan apple pie");
    EXPECT_EQ(w.step(), "Step 2 of 2: refined by \"APPLE\"");
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(ResultChainInTheWindow, ClosingDuringARefineDeletesEveryFile) {
    ChainWindow w;
    w.form->show();
    // All three data lines contain an "e", so no search here drops a record and the later refine
    // has more than one line left to read when the window closes.
    w.search("e");
    w.search("e");
    w.search("e");
    w.search("e");
    ASSERT_EQ(w.resultFiles(), 3);  // four sets, three files
    w.yield.lines = 0;
    w.yield.afterLine[1] = [&] { w.button("BitBtn3")->click(); };
    w.search("red");
    // The count stays at 1 although the set has three records: the refine stopped at the yield
    // where the button was clicked.
    EXPECT_EQ(w.yield.lines, 1);
    // Runs the event loop until the window is hidden or the wait times out. The window was shown
    // at the start, so being hidden here is the result of the close.
    QTRY_VERIFY(!w.form->isVisible());
    EXPECT_EQ(w.resultFiles(), 0);
}

}  // namespace
