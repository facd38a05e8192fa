/*
 * Drives a whole main window by key presses, clicks and menu commands, and checks what its views,
 * status, result files and messages hold afterwards. The windows stand on a rig that scripts file
 * dialogs and records messages and help calls, so no answer is awaited from a person. A search
 * runs inside the key press or click that starts it, and its results can be read as soon as that
 * call returns. To act in the middle of a search, a test hangs a function on a line count, and the
 * function runs from within the search. Tests of focus and shortcuts first need the window shown
 * and active.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WindowRig.h"
#include "platform/qt/QtFont.h"

namespace {

using Lines = std::vector<std::string>;

// A window whose yield shows what is pending before a scripted command, as
// the real one does.
struct Window : kvtest::WindowRig {
    // The hook is set before open, so it is in place from start-up on. Without it a scripted
    // command in the middle of a search could act on a window whose pending events had not yet
    // been delivered.
    explicit Window(const std::vector<std::string>& args = {}) {
        yield.beforeCommand = [] { QCoreApplication::processEvents(); };
        open(args);
    }
};

TEST(MainWindow, StartsWithAnUntitledDocumentAndTheSearchBoxFocused) {
    Window w;
    EXPECT_EQ(w.caption(), "Untitled.kvl");
    EXPECT_EQ(w.form->FilesLst().count(), 0u);
    EXPECT_EQ(w.form->document().ListPath, "Untitled.kvl");
    EXPECT_TRUE(w.form->document().ListUntitled);
    EXPECT_TRUE(w.form->document().ListSaved);
    // Qt reports a focus widget for the active window, and isVisible is false for a child while
    // its window is hidden. Hence the order here: show, activate, wait, and then ask.
    w.form->show();
    QApplication::setActiveWindow(w.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    EXPECT_EQ(QApplication::focusWidget(), w.form->SearchStrEdt());
    EXPECT_TRUE(w.form->DisplayMmo()->isVisible());
    EXPECT_FALSE(w.form->Displaymmo2()->isVisible());
    EXPECT_TRUE(w.form->DisplayMmo()->isReadOnly());
    EXPECT_TRUE(w.form->NumHitsEdt()->isReadOnly());
}

// The faces the layouts name are proportional with Arial's metrics, so the
// caption ends before the search box, on a minimal system too (where
// fontconfig alone offers a monospace face for them).
TEST(MainWindow, TheDesignedFacesFitTheirLayouts) {
    kv::qt::substituteDesignFonts();  // as the program's start-up does
    for (const char* face : {"System", "MS Sans Serif", "Arial"}) {
        // QFontInfo describes the font that is really used, whereas QFont would just repeat the
        // face asked for.
        const QFontInfo info(QFont(QString::fromLatin1(face), 10));
        EXPECT_EQ(info.family().toStdString(), "Liberation Sans") << face;
        EXPECT_FALSE(info.fixedPitch()) << face;
    }
    Window w;
    w.form->show();
    auto* label = w.form->findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    // Two checks belong together: the label must end before the box, and it must be as wide as its
    // text needs. A label squeezed to fit would pass the first and fail the second.
    EXPECT_LT(label->geometry().right(), w.form->SearchStrEdt()->geometry().left());
    EXPECT_GE(label->width(), label->sizeHint().width());
}

// Every item of the menus, walked from the menu bar: menu, name, caption,
// key, and "off"/"hidden" when it starts disabled or hidden.
std::string menuItems(QMenu* menu, const std::string& path) {
    std::string out;
    for (QAction* a : menu->actions()) {
        // Separators get no line, so the table says nothing about where they stand.
        if (a->isSeparator()) {
            continue;
        }
        // A submenu gives one line with its name and caption, without key or state, and then its
        // items under the longer path. So saveResultsas1 is listed first and WithFileInfo1 follows
        // as "File1 > saveResultsas1 > WithFileInfo1".
        if (QMenu* sub = a->menu()) {
            out += path + " > " + sub->objectName().toStdString() + " \"" +
                   a->text().toStdString() + "\"\n";
            out += menuItems(sub, path + " > " + sub->objectName().toStdString());
            continue;
        }
        out +=
            path + " > " + a->objectName().toStdString() + " \"" + a->text().toStdString() + "\"";
        // PortableText gives key names that do not depend on the platform or language. A key
        // written into the caption after a tab, as in startExcluding, is part of the text and
        // comes out inside the quotes, not here.
        if (!a->shortcut().isEmpty()) {
            out += " " + a->shortcut().toString(QKeySequence::PortableText).toStdString();
        }
        // A hidden item counts as disabled too; hidden says all there.
        out += !a->isVisible() ? " hidden" : a->isEnabled() ? "" : " off";
        out += "\n";
    }
    return out;
}

TEST(MainWindow, HasEveryCommandWithItsCaption) {
    Window w;
    // The whole table, written here: a command added to the menus without
    // a line here fails, as does a caption or key that changed.
    const std::string expected =
        "File1 > fileList1 \"file &List\"\n"
        "File1 > New2 \"&New\"\n"
        "File1 > Open1 \"&Open\"\n"
        "File1 > Save1 \"&Save\"\n"
        "File1 > saveAs1 \"save &As\"\n"
        "File1 > saveResultsas1 \"save &Results as\"\n"
        "File1 > saveResultsas1 > WithFileInfo1 \"&With File Info\"\n"
        "File1 > saveResultsas1 > withOutFileInfo1 \"with&Out File Info\"\n"
        "File1 > saveResultsas1 > saveResultsAsCsv \"as &CSV...\"\n"
        "File1 > saveResultsas1 > saveResultsAsJson \"as &JSON...\"\n"
        "File1 > openResults \"op&En Results...\"\n"
        "File1 > paGesetup1 \"page set&Up\"\n"
        "File1 > Print1 \"&Print\"\n"
        "File1 > eXit1 \"e&Xit\"\n"
        "File1 > N11 \"&1\" hidden\n"
        "File1 > N21 \"&2\" hidden\n"
        "File1 > N31 \"&3\" hidden\n"
        "File1 > N41 \"&4\" hidden\n"
        "File1 > N51 \"&5\" hidden\n"
        "File1 > N61 \"&6\" hidden\n"
        "File1 > N71 \"&7\" hidden\n"
        "File1 > N81 \"&8\" hidden\n"
        "File1 > N91 \"&9\" hidden\n"
        "Edit1 > Copy1 \"&Copy\" Ctrl+C\n"
        "Search1 > Start1 \"&Start\"\n"
        "Search1 > New1 \"&New\"\n"
        "Search1 > sTop1 \"s&Top\"\n"
        "Search1 > startExcluding \"Start &Excluding\tShift+Enter\"\n"
        "Search1 > matchCase \"Match &Case\" Ctrl+Alt+C\n"
        "Search1 > wholeWords \"&Whole Words\" Ctrl+Alt+W\n"
        "Search1 > regularExpression \"&Regular Expression\" Ctrl+Alt+R\n"
        "Search1 > previousResults \"&Previous Results\" Alt+Left off\n"
        "Search1 > nextResults \"Ne&xt Results\" Alt+Right off\n"
        "Options1 > Fonts1 \"&Fonts\"\n"
        "Options1 > Wordwrap1 \"&Word wrap\"\n"
        "Options1 > fileInfo1 \"file &Info\"\n"
        "Options1 > chooseEditor \"&Editor...\"\n"
        "Options1 > previewPane \"P&review\" Ctrl+Alt+P\n"
        "Help1 > Contents1 \"&Contents\"\n"
        "Help1 > Searchforhelpon1 \"&Search for help on\"\n"
        "Help1 > About1 \"&About\"\n";
    std::string items;
    for (QAction* a : w.form->menuBar()->actions()) {
        ASSERT_NE(a->menu(), nullptr);
        items += menuItems(a->menu(), a->menu()->objectName().toStdString());
    }
    EXPECT_EQ(items, expected);
    // The menus in order, the recent items last on the File menu.
    QStringList menus;
    for (QAction* a : w.form->menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Search", "&Options", "&Help"}));
    QMenu* file = w.form->findChild<QMenu*>("File1");
    ASSERT_NE(file, nullptr);
    // Position matters as well as presence here: a command appended after the recent items would
    // fail this line.
    EXPECT_EQ(file->actions().last(), w.item("N91"));
    const std::vector<std::pair<const char*, const char*>> buttons = {{"BitBtn1", "&Start Search"},
                                                                      {"BitBtn2", "&New Search"},
                                                                      {"BitBtn5", "Stop"},
                                                                      {"BitBtn3", "&Close"}};
    for (const auto& [name, caption] : buttons) {
        ASSERT_NE(w.button(name), nullptr) << name;
        EXPECT_EQ(w.button(name)->text().toStdString(), caption);
    }
}

TEST(MainWindow, TakesTheFirstCommandLineArgumentAsItsListDocument) {
    // The documents must exist before the window opens, so they can not go into the rig's own
    // directory. Declared before the window, this one also outlives it.
    kvtest::TempDir files;
    const std::string list = files.write("work.kvl", "File=/a.txt\r\nFile=/b.txt\r\n");
    Window w({list, files.write("second.kvl", "File=/c.txt\r\n")});
    EXPECT_EQ(w.caption(), "work.kvl");
    ASSERT_EQ(w.form->FilesLst().count(), 2u);
    EXPECT_EQ(w.form->FilesLst().entry(1), "File=/b.txt");
    EXPECT_EQ(w.form->document().ListPath, list);
    EXPECT_FALSE(w.form->document().ListUntitled);
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MainWindow, AMissingCommandLineDocumentIsNotAnError) {
    Window w({"/no/such/dir/plan.kvl"});
    EXPECT_EQ(w.caption(), "plan.kvl");
    EXPECT_EQ(w.form->document().ListPath, "/no/such/dir/plan.kvl");
    // The given path becomes the document's name even though there is no such file, yet the
    // document still counts as untitled. An existing list, as in the test before, clears that
    // flag.
    EXPECT_TRUE(w.form->document().ListUntitled);
    EXPECT_EQ(w.form->FilesLst().count(), 0u);
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MainWindow, AnUnreadableCommandLineDocumentIsReportedAndStartUpGoesOn) {
    kvtest::TempDir files;
    // A list document whose reading fails: a link to a regular file that refuses.
    const std::string mem = files.path() + "/mem.kvl";
    // Reading this file from its start fails because nothing is mapped at address 0. That holds
    // for root too, who could still read a file that merely lacks read permission. The link
    // supplies a name ending in .kvl.
    ASSERT_EQ(::symlink("/proc/self/mem", mem.c_str()), 0);
    Window w({mem});
    EXPECT_EQ(w.messages.shown, Lines{"error: Cannot open file " + mem});
    EXPECT_EQ(w.caption(), "Untitled.kvl");
    // After the failed read the engine must still be ready for a first search: its result file
    // exists and a new search is pending.
    EXPECT_TRUE(kvtest::exists(w.form->engine().resultFiles().TempFile1.path()));
    EXPECT_TRUE(w.form->engine().flags().NewSearchPending);
}

// A window whose list holds one data file with the given bytes. The base class opens an empty
// window first, which provides the rig's directory. The data and the list are written there, and
// that window is then replaced by one opened on the list.
struct SearchWindow : Window {
    std::string data;
    explicit SearchWindow(std::string_view bytes) : Window() {
        data = dir.write("data.txt", bytes);
        const std::string list = dir.write("l.kvl", "File=" + data + "\r\n");
        // The first window is destroyed before the second is opened, so the two do not exist side
        // by side.
        form.reset();
        open({list});
    }
};

TEST(MainWindow, EnterTheButtonAndTheMenuStartASearch) {
    const std::vector<std::pair<std::string, std::function<void(SearchWindow&)>>> starts = {
        {"Enter", [](SearchWindow& w) { QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Return); }},
        {"button", [](SearchWindow& w) { w.button("BitBtn1")->click(); }},
        {"menu", [](SearchWindow& w) { w.item("Start1")->trigger(); }},
    };
    for (const auto& [how, start] : starts) {
        SearchWindow w("alpha\r\nbeta KEY\r\ngamma\nkey delta\r\n");
        w.form->show();
        w.form->SearchStrEdt()->setText("key");
        start(w);
        EXPECT_EQ(w.shown(), "beta KEY\nkey delta") << how;
        EXPECT_EQ(w.form->Displaymmo2()->text().toStdString(),
                  "2:" + w.data + "\nbeta KEY\n4:" + w.data + "\nkey delta")
            << how;
        EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2") << how;
        EXPECT_EQ(w.form->Statuspnl()->text().toStdString(), "") << how;
    }
}

// The box's key handler: Enter (13) is a Start, once per press, and the box
// still gets its other keys.
TEST(MainWindow, SearchStrEdtKeyPressStartsOnEnterOnly) {
    // One data line holds the key, so every later Start keeps the same record and the step number
    // alone tells how many Starts ran.
    SearchWindow w("alpha key\r\nbeta\r\n");
    w.form->show();
    w.form->SearchStrEdt()->setText("key");
    w.form->SearchStrEdtKeyPress('k');
    EXPECT_EQ(w.shown(), "");
    w.form->SearchStrEdtKeyPress(13);
    EXPECT_EQ(w.shown(), "alpha key");
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Return);
    // One refine, not two.
    EXPECT_EQ(w.form->Steppnl()->text().toStdString(), "Step 2 of 2: refined by \"key\"");
    // Keypad Enter is a key code of its own in Qt, with the keypad modifier set. It must count as
    // exactly one more Start, which makes this step 3.
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w.form->Steppnl()->text().toStdString(), "Step 3 of 3: refined by \"key\"");
    // The expected "keys" also shows that no selection is left in the box after a Start: typing
    // over a selected "key" would leave just "s".
    QTest::keyClicks(w.form->SearchStrEdt(), "s");
    EXPECT_EQ(w.form->SearchStrEdt()->text().toStdString(), "keys");
}

TEST(MainWindow, ShowsTheFileBeingReadAndStopsOnEscape) {
    SearchWindow w("k1\r\nk2\r\nk3\r\nk4\r\n");
    w.form->show();
    std::string statusDuring;
    // Runs inside the search after its second line. By then k2 has already been matched, so two of
    // the four lines are the expected result. The status is copied here because it is empty again
    // once a search has run through.
    w.yield.afterLine[2] = [&] {
        statusDuring = w.form->Statuspnl()->text().toStdString();
        QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Escape);
    };
    w.form->SearchStrEdt()->setText("k");
    w.form->Start_Search();
    EXPECT_EQ(statusDuring, w.data);
    EXPECT_EQ(w.shown(), "k1\nk2");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2");
}

TEST(MainWindow, SearchRefineAndSaveFromTheMenu) {
    SearchWindow w("red apple\r\ngreen apple\r\nred cherry\r\nred apple pie\r\n");
    w.form->show();
    w.form->SearchStrEdt()->setText("red");
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Return);
    ASSERT_EQ(w.shown(), "red apple\nred cherry\nred apple pie");
    // Without New Search a further Start looks through the present results. "green apple" shows
    // the difference: it holds "apple" but was no hit for "red", so a fresh search would bring it
    // back and a refine does not. The steps go from three records to two to one.
    w.form->SearchStrEdt()->setText("apple");
    w.button("BitBtn1")->click();
    EXPECT_EQ(w.shown(), "red apple\nred apple pie");
    w.form->SearchStrEdt()->setText("PIE");
    w.item("Start1")->trigger();
    EXPECT_EQ(w.shown(), "red apple pie");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "1");

    const std::string with = w.dir.file("with.txt");
    // The second answer has no extension on purpose; the file is expected below as without.txt.
    w.dialogs.answers = {with, w.dir.file("without")};
    w.item("WithFileInfo1")->trigger();
    w.item("withOutFileInfo1")->trigger();
    EXPECT_EQ(kvtest::readFile(with), "4:" + w.data + "\r\nred apple pie\r\n");
    EXPECT_EQ(kvtest::readFile(w.dir.file("without.txt")), "red apple pie\r\n");
    // The second save dialog starts from the name chosen in the first.
    EXPECT_EQ(w.dialogs.runs.at(1).startName, with);
    EXPECT_TRUE(w.messages.shown.empty());
}

// Pasted with Ctrl+V into the search box; then Enter. The box holds what is
// pasted whatever its length, without the line end that ends it, and the
// search finds what the box shows; text with a line end inside is refused
// with a message.
TEST(MainWindow, TheSearchBoxSearchesExactlyWhatItShowsAfterAPaste) {
    // Each word is followed by a space, so the long text ends in one. The box must keep that
    // space: a line end is all that may be taken off a paste.
    std::string longText;
    for (int i = 0; longText.size() < 40000; ++i) {
        longText += "w" + std::to_string(i) + " ";
    }
    const std::string huge(2 << 20, 'h');
    struct Case {
        std::string name;
        std::string typed;  // in the box before the paste, the cursor at its end
        std::string pasted;
        std::string shown;  // what the box then holds
        std::string found;  // the text view after Enter
        bool refused;
    };
    const std::vector<Case> cases = {
        {"40,000 characters", "", longText, longText, longText + "end", false},
        {"2 MB", "", huge, huge, huge, false},
        {"a line end at the end", "", "error\r\n", "error", "an error here", false},
        {"line ends at the end, typed text before", "err", "or\n\n", "error", "an error here",
         false},
        {"a line end inside", "err", "or\nwarning", "err", "", true},
    };
    // The first line holds all but the last bytes of the long text.
    std::string data = longText.substr(0, 32767);
    // A QLineEdit holds 32767 characters unless told otherwise. If the paste were cut there, the
    // search string would match the first line as well as this long one, and two lines would show.
    // The whole string matches just the line that closes with "end".
    data += "\r\nan error here\r\n" + longText + "end\r\n";
    data += huge + "\r\n";
    for (const Case& c : cases) {
        SearchWindow w(data);
        w.form->show();
        QLineEdit* box = w.form->SearchStrEdt();
        box->setFocus();
        box->setText(QString::fromStdString(c.typed));
        QApplication::clipboard()->setText(QString::fromStdString(c.pasted));
        // The paste goes in as a key press and so takes the same way through the box's key
        // handling as a user's.
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // The comparison is made first and its result tested, so a failure prints true or false
        // and the case's name, not megabytes of text.
        EXPECT_EQ(box->text().toStdString() == c.shown, true) << c.name;
        // Events are processed before the messages are read, so that one queued by the paste is
        // counted too.
        QCoreApplication::processEvents();
        const Lines said =
            c.refused ? Lines{"information: Text with a line end inside can not be searched for"}
                      : Lines{};
        EXPECT_EQ(w.messages.shown, said) << c.name;
        if (!c.refused) {
            QTest::keyClick(box, Qt::Key_Return);
            EXPECT_EQ(w.shown() == c.found, true) << c.name;
        }
    }
}

TEST(MainWindow, NewSearchEmptiesTheResults) {
    SearchWindow w("k1\r\n");
    w.form->SearchStrEdt()->setText("k");
    w.form->Start_Search();
    ASSERT_EQ(w.shown(), "k1");
    // The results, the search text and the hit count must all go blank, and the engine must expect
    // a first search again. Otherwise the next Start would refine results that are no longer
    // shown.
    w.button("BitBtn2")->click();
    EXPECT_EQ(w.shown(), "");
    EXPECT_EQ(w.form->Displaymmo2()->text().toStdString(), "");
    EXPECT_EQ(w.form->SearchStrEdt()->text().toStdString(), "");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "");
    EXPECT_TRUE(w.form->engine().flags().NewSearchPending);
}

TEST(MainWindow, ClosingDeletesBothResultFiles) {
    Window w;
    const std::string one = w.form->engine().resultFiles().TempFile1.path();
    const std::string two = w.form->engine().resultFiles().TempFile2.path();
    // The files must be there first, or their absence at the end would prove nothing.
    ASSERT_TRUE(kvtest::exists(one) && kvtest::exists(two));
    w.form->show();
    w.item("eXit1")->trigger();
    EXPECT_FALSE(w.form->isVisible());
    EXPECT_FALSE(kvtest::exists(one));
    EXPECT_FALSE(kvtest::exists(two));
}

TEST(MainWindow, CloseButtonAndExitAskAboutUnsavedChanges) {
    for (const char* how : {"BitBtn3", "eXit1"}) {
        Window w;
        w.form->show();
        // The flag is set by hand, which makes the document count as changed without going through
        // the list dialog.
        w.form->document().ListSaved = false;
        const auto close = [&] {
            if (std::string(how) == "eXit1") {
                w.item("eXit1")->trigger();
            } else {
                w.button("BitBtn3")->click();
            }
        };
        // Cancel must leave everything as it was, including the result files, because the user
        // goes on working in this window. The document is still unsaved then, so the second close
        // asks again and two identical questions are recorded.
        w.messages.answer = kv::Answer::Cancel;
        close();
        EXPECT_TRUE(w.form->isVisible()) << how;
        EXPECT_TRUE(kvtest::exists(w.form->engine().resultFiles().TempFile1.path())) << how;
        w.messages.answer = kv::Answer::No;
        close();
        EXPECT_FALSE(w.form->isVisible()) << how;
        EXPECT_EQ(w.messages.shown,
                  (Lines{"confirm: File Untitled.kvl not saved, do you want to save it!",
                         "confirm: File Untitled.kvl not saved, do you want to save it!"}))
            << how;
    }
}

TEST(MainWindow, ClosingDuringASearchStopsItThenCloses) {
    SearchWindow w("k1\r\nk2\r\nk3\r\nk4\r\n");
    w.form->show();
    const std::string one = w.form->engine().resultFiles().TempFile1.path();
    w.yield.afterLine[2] = [&] { w.button("BitBtn3")->click(); };
    w.form->SearchStrEdt()->setText("k");
    w.form->Start_Search();
    EXPECT_EQ(w.yield.lines, 2);  // stopped at once
    // The close may complete after Start_Search has returned, so the test lets events run for up
    // to five seconds until the window is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 5000));
    EXPECT_FALSE(kvtest::exists(one));
}

TEST(MainWindow, AFailureShowsTheStandardErrorReportAndTheProgramGoesOn) {
    Window w;
    const std::string good = w.dir.write("good.txt", "k\r\n");
    // This path can be opened, but reading it from the start fails, so the error arises while the
    // search is under way.
    w.form->FilesLst().append("File=/proc/self/mem");
    w.form->FilesLst().append("File=" + good);
    w.form->SearchStrEdt()->setText("k");
    w.form->Start_Search();
    ASSERT_EQ(w.messages.shown.size(), 1u);
    // Searching backwards from position 0 is a test for a prefix. The message may go on after the
    // path, and that part is left open.
    EXPECT_EQ(w.messages.shown[0].rfind("error: Cannot read file /proc/self/mem", 0), 0u);
    // The failing entry is taken out and the same window searches again: an error must not leave
    // the engine stuck in a running or half-finished search.
    w.form->FilesLst().clear();
    w.form->FilesLst().append("File=" + good);
    w.form->Start_Search();
    EXPECT_EQ(w.shown(), "k");
}

TEST(MainWindow, HelpCommandsOpenContentsAndAnEmptyKeywordSearch) {
    Window w;
    w.item("Contents1")->trigger();
    w.item("Searchforhelpon1")->trigger();
    EXPECT_EQ(w.help.calls, (Lines{"contents", "keyword:"}));
}

// Shown and active, as shortcuts need.
void activate(Window& w) {
    w.form->show();
    QApplication::setActiveWindow(w.form.get());
    // A failed ASSERT in a helper returns from the helper alone. The test is then marked as
    // failed, but its remaining lines still run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
}

TEST(MainWindowKeys, AltSPressesStartSearchWhateverHasTheFocus) {
    const std::vector<const char*> focused = {"SearchStrEdt", "BitBtn1",    "BitBtn2",
                                              "BitBtn5",      "BitBtn3",    "WordWrapCBx",
                                              "FileInfoCBx",  "DisplayMmo", "NumHitsEdt"};
    for (const char* name : focused) {
        // A new window for every focused control, because the presses below leave results that
        // would turn the next round's first Start into a refine.
        SearchWindow w("alpha\r\nbeta KEY\r\n");
        activate(w);
        w.form->SearchStrEdt()->setText("key");
        auto* target = w.form->findChild<QWidget*>(name);
        ASSERT_NE(target, nullptr) << name;
        target->setFocus();
        // A control that did not take the focus would make the round test another one unnoticed,
        // so this is checked before the key is sent.
        ASSERT_EQ(QApplication::focusWidget(), target) << name;
        // Alt+S is the mnemonic of both the Search menu, "&Search", and the button, "&Start
        // Search". The button's meaning must win wherever the focus is.
        QTest::keyClick(target, Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(w.shown(), "beta KEY") << name;
        EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "1") << name;
        // Neither the Search menu nor the menu bar's keyboard mode took it.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << name;
        EXPECT_EQ(w.form->menuBar()->activeAction(), nullptr) << name;

        // Every press does the same: the next Start refines the results.
        w.form->SearchStrEdt()->setText("beta");
        // A Start may move the focus, so the later presses go to whatever holds it now, as a
        // keyboard's would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(w.shown(), "beta KEY") << name;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << name;
        w.form->SearchStrEdt()->setText("gamma");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(w.shown(), "") << name;
    }
}

// Qt's own mnemonic click runs 100 ms after the key; letters typed in that
// time went into the box and were then emptied by New Search.
TEST(MainWindowKeys, AltNRunsNewSearchAtOnceAndKeepsWhatIsTypedAfterIt) {
    for (const char* name : {"SearchStrEdt", "BitBtn1", "DisplayMmo", "WordWrapCBx"}) {
        SearchWindow w("alpha\r\nbeta KEY\r\nneedle here\r\n");
        activate(w);
        w.form->SearchStrEdt()->setText("key");
        w.form->Start_Search();
        ASSERT_EQ(w.shown(), "beta KEY") << name;
        auto* target = w.form->findChild<QWidget*>(name);
        ASSERT_NE(target, nullptr) << name;
        target->setFocus();
        // No events are processed between this key and the checks, so a New Search that merely
        // waits for a timer would fail them.
        QTest::keyClick(target, Qt::Key_N, Qt::AltModifier);
        // New Search has run before the next key arrives.
        EXPECT_EQ(w.shown(), "") << name;
        EXPECT_EQ(QApplication::focusWidget(), w.form->SearchStrEdt()) << name;
        QTest::keyClicks(QApplication::focusWidget(), "needle");
        QTest::qWait(400);  // longer than any animated click
        EXPECT_EQ(w.form->SearchStrEdt()->text().toStdString(), "needle") << name;
        // Finding "needle here" shows that the results were really dropped: a refine of the old
        // record "beta KEY" would have found nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(w.shown(), "needle here") << name;
    }
}

TEST(MainWindowKeys, TheSearchMenuIsAnAltTapAndSOrF10Away) {
    Window w;
    activate(w);
    QMenu* searchMenu = w.form->findChild<QMenu*>("Search1");
    QMenu* fileMenu = w.form->findChild<QMenu*>("File1");
    ASSERT_NE(searchMenu, nullptr);

    // Alt pressed and released alone puts the menu bar into keyboard mode. The S that follows
    // carries no modifier and picks the Search menu by its mnemonic, unlike Alt+S pressed
    // together.
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_Alt);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == searchMenu; }));
    searchMenu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }));

    w.form->SearchStrEdt()->setFocus();
    QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == fileMenu; }));
    // The menus stand in the order File, Edit, Search, so two presses of Right are needed. Each
    // wait makes sure that the popup has changed before the next key is sent to it.
    QTest::keyClick(fileMenu, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != fileMenu; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == searchMenu; }));
    searchMenu->close();
}

TEST(MainWindowMenus, TheSeparatorAfterExitShowsWithNoRecentDocuments) {
    Window w;  // a settings file of its own: no recent documents
    activate(w);
    QMenu* file = w.form->findChild<QMenu*>("File1");
    QAction* n3 = w.form->findChild<QAction*>("N3");
    ASSERT_NE(n3, nullptr);
    ASSERT_TRUE(n3->isSeparator());
    // With the recent items hidden, the separator is the last thing in the menu. A QMenu leaves
    // out a separator in that place by default, so this is the state in which it could vanish.
    ASSERT_FALSE(w.item("N11")->isVisible());
    // Unlike exec, popup returns at once, so the test can measure the open menu and take its
    // picture.
    file->popup(w.form->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    // The separator's rows in the menu are used as rows of the picture further down, which holds
    // at a device pixel ratio of 1.
    const QRect line = file->actionGeometry(n3);
    ASSERT_FALSE(line.isEmpty());
    const QImage image = file->grab().toImage();
    file->close();

    // Down the middle of the menu: from the eXit item's background, the line
    // drawn in the separator's rows, then background again before the frame.
    const int x = image.width() / 2;
    // The sample is taken near the lower edge of the eXit item, below its text, so that it gives
    // the plain background colour.
    const QRgb background = image.pixel(x, file->actionGeometry(w.item("eXit1")).bottom() - 1);
    int drawn = -1;
    for (int y = line.top(); y <= line.bottom() && drawn < 0; ++y) {
        if (image.pixel(x, y) != background) {
            drawn = y;
        }
    }
    ASSERT_GE(drawn, 0) << "no line in the separator's rows";
    int below = drawn + 1;
    while (below < image.height() && image.pixel(x, below) != background) {
        ++below;  // the line's own rows
    }
    // Counts background rows between the line and the frame. If the line takes rows 200 and 201
    // and the frame starts at row 205, below is 202 and the gap is 3, just enough.
    int gap = 0;
    while (below + gap < image.height() && image.pixel(x, below + gap) == background) {
        ++gap;
    }
    EXPECT_GE(gap, 3) << "the separator runs into the menu's frame";
}

// The rectangle of a widget in its window, cut by every parent on the way.
QRect visiblePart(const QWidget* widget) {
    // Each parent's rectangle, the window's included, is cut out of the control's in window
    // coordinates. A control 100 pixels wide at x = 550 in a window 591 wide keeps 41 of them.
    // Equality with the full rectangle thus means that nothing is cut off.
    QRect shown(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (const QWidget* p = widget->parentWidget(); p != nullptr; p = p->parentWidget()) {
        shown &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
    }
    return shown;
}

// Each entry must be the object name of a widget in the form, since overlaps uses what findChild
// returns directly. The order also fixes how a pair is written in its result, the earlier name
// first.
const std::vector<const char*> kControls = {
    "MainMenu1",  "Label1",  "SearchStrEdt", "WordWrapCBx", "FileInfoCBx",
    "DisplayMmo", "BitBtn2", "BitBtn1",      "BitBtn5",     "Label2",
    "NumHitsEdt", "BitBtn3", "banner1",      "Statuspnl"};

QRect inWindow(const QWidget* control) {
    // Window coordinates make controls with different parents comparable.
    return {control->mapTo(control->window(), QPoint(0, 0)), control->size()};
}

// Where two controls overlap: their names and the size of the overlap.
std::map<std::string, QSize> overlaps(const QWidget& form) {
    std::map<std::string, QSize> found;
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        // Starting at i + 1 takes each pair once and leaves out a control paired with itself.
        for (std::size_t j = i + 1; j < kControls.size(); ++j) {
            const QRect a = inWindow(form.findChild<QWidget*>(kControls[i]));
            const QRect b = inWindow(form.findChild<QWidget*>(kControls[j]));
            if (a.intersects(b)) {
                // The size is kept without the position, because resizing moves controls. A pair
                // that touches by the same pixel before and after compares as equal.
                found[std::string(kControls[i]) + "/" + kControls[j]] = (a & b).size();
            }
        }
    }
    return found;
}

TEST(MainWindowMenus, AtItsMinimumSizeEveryControlShowsWhole) {
    Window w;
    activate(w);
    const QSize least = w.form->minimumSize();
    EXPECT_LE(least.width(), 591);  // the design's own size stays allowed
    EXPECT_LE(least.height(), 386);
    // The design's buttons and check boxes touch by a pixel; nothing more may.
    const std::map<std::string, QSize> designed = overlaps(*w.form);
    // Qt does not let a window become smaller than its minimum, so asking for 200 by 150 brings it
    // exactly to that size.
    w.form->resize(200, 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form->size() == least; }));
    // Lets pending resize and layout events arrive before any control is measured.
    QCoreApplication::processEvents();

    for (const char* name : kControls) {
        const auto* control = w.form->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isVisible()) << name;
        const QRect whole = inWindow(control);
        EXPECT_FALSE(whole.isEmpty()) << name;
        EXPECT_EQ(visiblePart(control), whole) << name << " is cut off";
        EXPECT_TRUE(w.form->rect().contains(whole)) << name;
        // For labels and buttons the size hint covers the text, so a narrower control would cut
        // it. Edit boxes scroll, and their hint says nothing about their text.
        if (qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control)) {
            EXPECT_GE(control->width(), control->sizeHint().width()) << name << "'s text is cut";
        }
    }
    EXPECT_EQ(overlaps(*w.form), designed);
    // At least three rows of results must stay readable: with a font 16 pixels high, the view
    // needs 48.
    EXPECT_GE(w.form->DisplayMmo()->height(), 3 * w.form->DisplayMmo()->fontMetrics().height());
}

TEST(MainWindowDialogs, TheFileListCommandKeepsPathBytesThroughOkAndSave) {
    kvtest::TempDir files;
    // E9 followed by a full stop is not valid UTF-8, so a plain conversion to a Qt string and back
    // would replace the byte. The path has to survive the trip through the dialog unchanged.
    const std::string bytes = "File=/data/caf\xE9.txt\r\nFile=/data/plain.txt\r\n";
    const std::string list = files.write("bytes.kvl", bytes);
    Window w({list});
    activate(w);
    // The timer is set before the command because the command returns only when the dialog closes.
    // The function therefore runs in the dialog's own event loop, waits until it shows and closes
    // it.
    QTimer::singleShot(0, w.form.get(), [&] {
        kv::TFileListFrm* dialog = w.form->FileListFrm();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);  // OK, nothing changed
    });
    w.item("fileList1")->trigger();
    ASSERT_EQ(w.form->FilesLst().count(), 2u);
    EXPECT_EQ(w.form->FilesLst().entry(0), "File=/data/caf\xE9.txt");
    // OK marks the list as unsaved even when nothing was edited.
    EXPECT_FALSE(w.form->document().ListSaved);
    w.item("Save1")->trigger();
    // The document has a path, so Save writes there without a dialog, and the file must come out
    // byte for byte as it was.
    EXPECT_EQ(kvtest::readFile(list), bytes);
    EXPECT_TRUE(w.messages.shown.empty());
}

}  // namespace
