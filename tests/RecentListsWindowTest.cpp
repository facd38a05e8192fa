/*
 * Starts the main window with real documents and a real settings file and checks its recent items
 * from the user's side. Documents enter the list through the command line or by triggering a menu
 * item; the tests then compare the menu, the stored keys, the open document and the messages the
 * rig has collected. One RecentWindow keeps its folder through several calls of open, so what an
 * earlier start stored is there for the next one.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Fakes.h"
#include "TestFiles.h"
#include "WindowRig.h"
#include "app/Mainu.h"

namespace {

using Lines = std::vector<std::string>;

// A window whose settings file lives in its own folder; open() again is a
// restart of the program.
struct RecentWindow : kvtest::WindowRig {
    void open(const std::vector<std::string>& args = {}) {
        // Cleared before the start, so that the messages checked afterwards are those of the
        // latest start only.
        messages.shown.clear();
        WindowRig::open(args);
    }
    // The object names run from "N11" for item 0 to "N91" for item 8. findChild returns null for a
    // name it does not find, so k must lie in 0 to 8.
    QAction* item(int k) const {
        return form->findChild<QAction*>(("N" + std::to_string(k + 1) + "1").c_str());
    }
    // The captions of the recent items shown, top down.
    Lines menu() const {
        Lines out;
        for (int k = 0; k < 9; ++k) {
            if (item(k)->isVisible()) {
                out.push_back(item(k)->text().toStdString());
            }
        }
        return out;
    }
    // Asks an IniFile of its own and not the window, so the tests can compare what is stored with
    // what the menu shows.
    std::string key(int k) const {
        return kv::IniFile().readString("File", "LastOpen" + std::to_string(k), "(absent)");
    }
};

TEST(RecentListsWindow, FourDocumentsSurviveARestartAndReopenFromTheMenu) {
    RecentWindow w;
    std::vector<std::string> docs;
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
        docs.push_back(
            w.dir.write(std::string(name) + ".kvl", "File=/" + std::string(name) + ".txt\r\n"));
        w.open({docs.back()});  // the command-line document goes to the top
        EXPECT_EQ(w.key(0), docs.back());
    }
    // Started without a document: the four captions can only come from the settings file, and the
    // list is restored without opening its first document.
    w.open();
    EXPECT_EQ(w.menu(), (Lines{"&1 delta.kvl", "&2 gamma.kvl", "&3 beta.kvl", "&4 alpha.kvl"}));
    EXPECT_EQ(w.caption(), "Untitled.kvl");

    w.item(2)->trigger();  // beta
    // The message expression runs only when the check fails, that is when shown is not empty, so
    // front() has an element to return.
    EXPECT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    EXPECT_EQ(w.caption(), "beta.kvl");
    EXPECT_EQ(w.form->document().ListPath, docs[1]);
    ASSERT_EQ(w.form->FilesLst().count(), 1u);
    EXPECT_EQ(w.form->FilesLst().entry(0), "File=/beta.txt");
    // No question about the document, and its state flags stay as they were.
    EXPECT_TRUE(w.form->document().ListUntitled);
    EXPECT_TRUE(w.form->document().ListSaved);
    EXPECT_EQ(w.menu(), (Lines{"&1 beta.kvl", "&2 delta.kvl", "&3 gamma.kvl", "&4 alpha.kvl"}));
    EXPECT_EQ(w.key(0), docs[1]);
    // Beta came up from the third place, so only delta and gamma moved down; alpha keeps the
    // fourth, and the keys from 4 on stay empty.
    EXPECT_EQ(w.key(3), docs[0]);
    EXPECT_EQ(w.key(4), "");
    EXPECT_EQ(w.key(8), "");
}

// The file opened first is the one removed, so it stands at item 1. A failed open must neither
// move it to the top nor take it off the menu, and the document that was open stays loaded.
TEST(RecentListsWindow, AVanishedDocumentIsReportedAndNothingChanges) {
    RecentWindow w;
    const std::string kept = w.dir.write("kept.kvl", "File=/k.txt\r\n");
    const std::string gone = w.dir.write("gone.kvl", "File=/g.txt\r\n");
    w.open({gone});
    w.open({kept});
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    w.item(1)->trigger();
    EXPECT_EQ(w.messages.shown, Lines{"error: Cannot open file " + gone});
    EXPECT_EQ(w.caption(), "kept.kvl");
    EXPECT_EQ(w.form->document().ListPath, kept);
    ASSERT_EQ(w.form->FilesLst().count(), 1u);
    EXPECT_EQ(w.form->FilesLst().entry(0), "File=/k.txt");
    EXPECT_EQ(w.menu(), (Lines{"&1 kept.kvl", "&2 gone.kvl"}));
    EXPECT_EQ(w.key(0), kept);
    EXPECT_EQ(w.key(1), gone);
}

TEST(RecentListsWindow, ACommandLineDocumentIsStoredAsTyped) {
    RecentWindow w;
    w.dir.write("here.kvl", "File=/h.txt\r\n");
    const auto cwd = std::filesystem::current_path();
    // The bare name can be found only from this folder. The working folder belongs to the whole
    // process, so it is put back once the window is open.
    std::filesystem::current_path(w.dir.path());
    w.open({"here.kvl"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(w.key(0), "here.kvl");
    EXPECT_EQ(w.menu(), Lines{"&1 here.kvl"});
    // A missing one is not put on the menu.
    w.open({"/no/such/plan.kvl"});
    EXPECT_EQ(w.menu(), Lines{"&1 here.kvl"});
}

TEST(RecentListsWindow, ARefusedSettingsFileEndsTheCommandLineStepWithTheReport) {
    RecentWindow w;
    const std::string doc = w.dir.write("work.kvl", "File=/w.txt\r\n");
    // A folder with the name of the settings file cannot be opened for writing, whatever rights
    // the user running the tests has.
    ASSERT_EQ(::mkdir(w.dir.file("Kalvan.INI").c_str(), 0700), 0);
    w.open({doc});
    EXPECT_EQ(w.messages.shown, Lines{"error: Unable to write to Kalvan.INI"});
    // The rest of the step is skipped; the window starts and can search.
    EXPECT_EQ(w.caption(), "Untitled.kvl");
    // Each key is written before its item changes, so a refusal at the first key leaves all the
    // items hidden.
    EXPECT_EQ(w.menu(), Lines{});
    EXPECT_TRUE(kvtest::exists(w.form->engine().resultFiles().TempFile1.path()));
}

}  // namespace
