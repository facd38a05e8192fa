#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WindowRig.h"

namespace {

using Lines = std::vector<std::string>;

// A window whose yield shows what is pending before a scripted command, as
// the real one does.
struct Window : kvtest::WindowRig {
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
    w.form->show();
    QApplication::setActiveWindow(w.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    EXPECT_EQ(QApplication::focusWidget(), w.form->SearchStrEdt());
    EXPECT_TRUE(w.form->DisplayMmo()->isVisible());
    EXPECT_FALSE(w.form->Displaymmo2()->isVisible());
    EXPECT_TRUE(w.form->DisplayMmo()->isReadOnly());
    EXPECT_TRUE(w.form->NumHitsEdt()->isReadOnly());
}

TEST(MainWindow, HasEveryCommandWithItsCaption) {
    Window w;
    const std::vector<std::pair<const char*, const char*>> items = {
        {"fileList1", "file &List"},
        {"New2", "&New"},
        {"Open1", "&Open"},
        {"Save1", "&Save"},
        {"saveAs1", "save &As"},
        {"WithFileInfo1", "&With File Info"},
        {"withOutFileInfo1", "with&Out File Info"},
        {"paGesetup1", "page set&Up"},
        {"Print1", "&Print"},
        {"eXit1", "e&Xit"},
        {"Copy1", "&Copy"},
        {"Start1", "&Start"},
        {"New1", "&New"},
        {"sTop1", "s&Top"},
        {"Fonts1", "&Fonts"},
        {"Wordwrap1", "&Word wrap"},
        {"fileInfo1", "file &Info"},
        {"Contents1", "&Contents"},
        {"Searchforhelpon1", "&Search for help on"},
        {"About1", "&About"},
    };
    for (const auto& [name, caption] : items) {
        QAction* a = w.item(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text().toStdString(), caption) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }
    EXPECT_EQ(w.item("Copy1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    for (int k = 1; k <= 9; ++k) {
        QAction* recent = w.item(("N" + std::to_string(k) + "1").c_str());
        ASSERT_NE(recent, nullptr);
        EXPECT_EQ(recent->text().toStdString(), "&" + std::to_string(k));
        EXPECT_FALSE(recent->isVisible());
    }
    // The menus in order, the recent items last on the File menu.
    QStringList menus;
    for (QAction* a : w.form->menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Search", "&Options", "&Help"}));
    QMenu* file = w.form->findChild<QMenu*>("File1");
    ASSERT_NE(file, nullptr);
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
    EXPECT_TRUE(w.form->document().ListUntitled);
    EXPECT_EQ(w.form->FilesLst().count(), 0u);
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MainWindow, AnUnreadableCommandLineDocumentIsReportedAndStartUpGoesOn) {
    Window w({"/proc/self/mem"});  // a regular file whose reading fails
    EXPECT_EQ(w.messages.shown, Lines{"error: Cannot open file /proc/self/mem"});
    EXPECT_EQ(w.caption(), "Untitled.kvl");
    EXPECT_TRUE(kvtest::exists(w.form->engine().resultFiles().TempFile1.path()));
    EXPECT_TRUE(w.form->engine().flags().NewSearchPending);
}

struct SearchWindow : Window {
    std::string data;
    explicit SearchWindow(std::string_view bytes) : Window() {
        data = dir.write("data.txt", bytes);
        const std::string list = dir.write("l.kvl", "File=" + data + "\r\n");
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

TEST(MainWindow, ShowsTheFileBeingReadAndStopsOnEscape) {
    SearchWindow w("k1\r\nk2\r\nk3\r\nk4\r\n");
    w.form->show();
    std::string statusDuring;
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
    w.form->SearchStrEdt()->setText("apple");
    w.button("BitBtn1")->click();
    EXPECT_EQ(w.shown(), "red apple\nred apple pie");
    w.form->SearchStrEdt()->setText("PIE");
    w.item("Start1")->trigger();
    EXPECT_EQ(w.shown(), "red apple pie");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "1");

    const std::string with = w.dir.file("with.txt");
    w.dialogs.answers = {with, w.dir.file("without")};
    w.item("WithFileInfo1")->trigger();
    w.item("withOutFileInfo1")->trigger();
    EXPECT_EQ(kvtest::readFile(with), "4:" + w.data + "\r\nred apple pie\r\n");
    EXPECT_EQ(kvtest::readFile(w.dir.file("without.txt")), "red apple pie\r\n");
    EXPECT_EQ(w.dialogs.runs.at(1).startName, with);
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MainWindow, NewSearchEmptiesTheResults) {
    SearchWindow w("k1\r\n");
    w.form->SearchStrEdt()->setText("k");
    w.form->Start_Search();
    ASSERT_EQ(w.shown(), "k1");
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
        w.form->document().ListSaved = false;
        const auto close = [&] {
            if (std::string(how) == "eXit1") {
                w.item("eXit1")->trigger();
            } else {
                w.button("BitBtn3")->click();
            }
        };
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
    QTest::qWait(20);
    EXPECT_FALSE(w.form->isVisible());
    EXPECT_FALSE(kvtest::exists(one));
}

TEST(MainWindow, AFailureShowsTheStandardErrorReportAndTheProgramGoesOn) {
    Window w;
    const std::string good = w.dir.write("good.txt", "k\r\n");
    w.form->FilesLst().append("File=/proc/self/mem");
    w.form->FilesLst().append("File=" + good);
    w.form->SearchStrEdt()->setText("k");
    w.form->Start_Search();
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].rfind("error: Cannot read file /proc/self/mem", 0), 0u);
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

}  // namespace
