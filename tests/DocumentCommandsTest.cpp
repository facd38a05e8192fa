/*
 * Runs the document commands against a real search list and real files in a temporary folder, with
 * the user and the main window played by fakes. A test queues the answers for the dialogs and the
 * message box first, because a command runs its dialog before it returns. It then compares the
 * list, the document's flags and path, what the host was told and the bytes on disk. Each test
 * builds its own fixture, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TestFiles.h"
#include "lists/DocumentCommands.h"
#include "platform/Failure.h"

namespace {

using Lines = std::vector<std::string>;

// Keeps the last caption, as a bare file name, and the recent paths in call order, so that an
// extra or repeated call shows up.
struct FakeHost : kv::IDocumentHost {
    std::string caption;
    Lines recent;
    void setCaption(const std::string& path) override { caption = kv::fileNamePart(path); }
    void DoLastOpen(const std::string& path) override { recent.push_back(path); }
};

// Plays the user at the file list dialog. What the command offers lands in loaded and what the
// user leaves comes from result, so both directions can be checked; ok false is Cancel.
struct FakeFileList : kv::IFileListDialog {
    Lines loaded;
    Lines result;
    bool ok = true;
    void load(const Lines& paths) override { loaded = paths; }
    bool showModal() override { return ok; }
    Lines paths() const override { return result; }
};

// The document commands over a search list, with scripted dialogs.
struct Docs {
    // Members are built in the order they are declared, so those that the file dialogs and
    // commands are built from must stay above them.
    kvtest::TempDir dir;
    kv::SearchList list;
    kv::ListDocument doc;
    kvtest::ScriptedDialogs dialogs;
    kvtest::FakeMessages messages;
    FakeHost host;
    kv::FileDialog open{{kv::FileDialogSettings::Kind::Open, "Open Kalvene List",
                         "Kalvane Filelist|*.KVL|All Files|*.*", "kvl", false},
                        dialogs};
    kv::FileDialog save{
        {kv::FileDialogSettings::Kind::Save, "", "Kalvane files|*.KVL|All files|*.*", "", true},
        dialogs};
    kv::DocumentCommands commands{list, doc, open, save, messages, host};

    Docs() { commands.New2Click(); }
    Lines entries() const {
        Lines out;
        for (std::size_t i = 0; i < list.count(); ++i) {
            out.push_back(list.entry(i));
        }
        return out;
    }
    // Changes the list through the file list dialog, as a user would.
    void edit(const Lines& paths) {
        // The fake accepts by default, so the paths replace the whole list; the command adds the
        // File= key and marks the document unsaved.
        FakeFileList dialog;
        dialog.result = paths;
        commands.fileList1Click(dialog);
    }
};

struct State {
    bool saved;
    bool untitled;
    std::string path;  // relative to the test folder, or "Untitled.kvl"
    std::string caption;
    Lines recent;
};

void expectState(const Docs& d, const State& s, const std::string& step) {
    EXPECT_EQ(d.doc.ListSaved, s.saved) << step;
    EXPECT_EQ(d.doc.ListUntitled, s.untitled) << step;
    // The untitled name is stored bare, while the other paths lie in the temporary folder, whose
    // name the table cannot know.
    const std::string path = s.path == "Untitled.kvl" ? s.path : d.dir.file(s.path);
    EXPECT_EQ(d.doc.ListPath, path) << step;
    EXPECT_EQ(d.host.caption, s.caption) << step;
    Lines recent;
    for (const std::string& r : s.recent) {
        recent.push_back(d.dir.file(r));
    }
    EXPECT_EQ(d.host.recent, recent) << step;
}

// The steps act on one document: each row starts from the state the row above left, so their order
// matters.
TEST(DocumentCommands, FollowTheStateTableStepByStep) {
    Docs d;
    d.dir.write("a.kvl", "File=/a.txt\r\n");
    struct Step {
        std::string name;
        std::function<void(Docs&)> run;
        State after;
    };
    const std::vector<Step> steps = {
        {"start", [](Docs&) {}, {true, true, "Untitled.kvl", "Untitled.kvl", {}}},
        {"edit",
         [](Docs& x) { x.edit({"/x.txt"}); },
         {false, true, "Untitled.kvl", "Untitled.kvl", {}}},
        // Open keeps the saved and untitled flags as they were.
        {"open",
         [](Docs& x) {
             x.dialogs.answers.emplace_back(x.dir.file("a.kvl"));
             x.commands.Open1Click();
         },
         {false, true, "a.kvl", "a.kvl", {"a.kvl"}}},
        // So Save still asks for a name, starting on the opened path.
        {"save",
         [](Docs& x) {
             x.dialogs.answers.emplace_back(x.dir.file("b.kvl"));
             x.commands.Save1Click();
         },
         {true, true, "b.kvl", "b.kvl", {"a.kvl", "b.kvl"}}},
        {"save as",
         [](Docs& x) {
             x.dialogs.answers.emplace_back(x.dir.file("noext"));
             x.commands.saveAs1Click();
         },
         {true, true, "noext", "noext", {"a.kvl", "b.kvl", "noext"}}},
        {"cancelled save as",
         [](Docs& x) {
             // No value plays a cancelled dialog: the expected state equals the row above, with no
             // second noext among the recent paths.
             x.dialogs.answers.emplace_back(std::nullopt);
             x.commands.saveAs1Click();
         },
         {true, true, "noext", "noext", {"a.kvl", "b.kvl", "noext"}}},
        {"new",
         [](Docs& x) { x.commands.New2Click(); },
         {true, true, "Untitled.kvl", "Untitled.kvl", {"a.kvl", "b.kvl", "noext"}}},
    };
    for (const Step& step : steps) {
        step.run(d);
        expectState(d, step.after, step.name);
    }
    // Open replaced the edited list, so /x.txt is gone and both saves write the one entry of
    // a.kvl.
    EXPECT_EQ(kvtest::readFile(d.dir.file("b.kvl")), "File=/a.txt\r\n");
    EXPECT_EQ(kvtest::readFile(d.dir.file("noext")), "File=/a.txt\r\n");
    EXPECT_EQ(d.dialogs.runs.at(1).startName, d.dir.file("a.kvl"));  // Save opened on ListPath
    EXPECT_EQ(d.dialogs.runs.at(2).startName, d.dir.file("b.kvl"));
    EXPECT_EQ(d.list.count(), 0u);
    // Open ran while the list had unsaved edits, so this also shows that Open asks no question.
    // New asked none because the last save had left the document saved.
    EXPECT_TRUE(d.messages.shown.empty());
}

TEST(DocumentCommands, SaveOfATitledDocumentWritesWithoutAsking) {
    Docs d;
    // Path and flag go together: once ListUntitled is false, Save writes to ListPath and shows no
    // dialog.
    d.doc.ListPath = d.dir.write("t.kvl", "");
    d.doc.ListUntitled = false;  // as after a command-line document
    d.edit({"/p.txt"});
    d.commands.Save1Click();
    EXPECT_TRUE(d.dialogs.runs.empty());
    EXPECT_TRUE(d.host.recent.empty());
    EXPECT_TRUE(d.doc.ListSaved);
    EXPECT_EQ(kvtest::readFile(d.doc.ListPath), "File=/p.txt\r\n");
}

TEST(DocumentCommands, NewAndCloseAskAboutUnsavedChanges) {
    struct Case {
        kv::Answer answer;
        std::optional<std::string> saveAs;  // the save dialog's answer, if shown
        bool goesOn;
        bool written;
    };
    // Yes alone is not enough to go on: for an untitled document it leads to the save dialog, and
    // cancelling that stops the command too.
    const std::vector<Case> cases = {
        {kv::Answer::Cancel, std::nullopt, false, false},
        {kv::Answer::No, std::nullopt, true, false},
        {kv::Answer::Yes, std::nullopt, false, false},  // the save dialog cancelled
        {kv::Answer::Yes, "kept.kvl", true, true},
    };
    for (bool closing : {false, true}) {
        for (const Case& c : cases) {
            Docs d;
            d.edit({"/p.txt"});
            d.messages.answer = c.answer;
            // Queued whether or not the case gets as far as the dialog; an answer left over ends
            // with this case's own Docs.
            d.dialogs.answers.emplace_back(c.saveAs ? std::optional(d.dir.file(*c.saveAs))
                                                    : std::nullopt);
            bool wentOn = true;
            if (closing) {
                wentOn = d.commands.FormCloseQuery();
            } else {
                d.commands.New2Click();
                // New returns no verdict, so the emptied list shows that it went on; the edit
                // above gave it an entry to lose.
                wentOn = d.list.count() == 0;
            }
            const std::string what = std::string(closing ? "close " : "new ") +
                                     std::to_string(static_cast<int>(c.answer));
            EXPECT_EQ(d.messages.shown,
                      Lines{"confirm: File Untitled.kvl not saved, do you want to save it!"})
                << what;
            EXPECT_EQ(wentOn, c.goesOn) << what;
            EXPECT_EQ(kvtest::exists(d.dir.file("kept.kvl")), c.written) << what;
            // A save made here changes neither the caption nor the recent lists.
            EXPECT_EQ(d.host.caption, "Untitled.kvl") << what;
            EXPECT_TRUE(d.host.recent.empty()) << what;
        }
    }
}

TEST(DocumentCommands, NothingIsAskedWhenTheDocumentIsSaved) {
    Docs d;
    // Appending straight to the list bypasses the commands, so ListSaved keeps the value New gave
    // it.
    d.list.append("File=/loaded.txt");  // a loaded list counts as saved
    EXPECT_TRUE(d.commands.FormCloseQuery());
    d.commands.New2Click();
    EXPECT_TRUE(d.messages.shown.empty());
    EXPECT_EQ(d.list.count(), 0u);
}

TEST(DocumentCommands, ATitledDocumentIsSavedToItsPathOnYes) {
    Docs d;
    d.doc.ListPath = d.dir.file("t.kvl");
    d.doc.ListUntitled = false;
    d.edit({"/p.txt"});
    d.messages.answer = kv::Answer::Yes;
    EXPECT_TRUE(d.commands.FormCloseQuery());
    EXPECT_EQ(d.messages.shown, Lines{"confirm: File t.kvl not saved, do you want to save it!"});
    EXPECT_TRUE(d.dialogs.runs.empty());
    EXPECT_EQ(kvtest::readFile(d.dir.file("t.kvl")), "File=/p.txt\r\n");
}

TEST(DocumentCommands, FailuresChangeNothingButWhatTheDialogChose) {
    Docs d;
    // Open of a missing file.
    d.edit({"/p.txt"});
    const std::string missing = d.dir.file("missing.kvl");
    d.dialogs.answers.emplace_back(missing);
    // Open must fail before it changes anything: the checks below find the state from before the
    // call, although the dialog had already returned a name.
    EXPECT_THROW(d.commands.Open1Click(), kv::Failure);
    EXPECT_EQ(d.entries(), Lines{"File=/p.txt"});
    EXPECT_EQ(d.doc.ListPath, "Untitled.kvl");
    EXPECT_EQ(d.host.caption, "Untitled.kvl");
    EXPECT_TRUE(d.host.recent.empty());

    // Save As to a folder that does not exist.
    const std::string bad = d.dir.file("no/such/l.kvl");
    d.dialogs.answers.emplace_back(bad);
    try {
        d.commands.saveAs1Click();
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_EQ(std::string(f.what()), "Cannot create file " + bad);
    }
    EXPECT_EQ(d.doc.ListPath, bad);  // the dialog's choice stays
    EXPECT_EQ(d.host.caption, "Untitled.kvl");
    EXPECT_FALSE(d.doc.ListSaved);
    EXPECT_TRUE(d.host.recent.empty());

    // New whose save fails does not clear the list; closing does not close.
    d.messages.answer = kv::Answer::Yes;
    // With the flag cleared, Yes saves straight to ListPath, which still holds the bad path from
    // the failed Save As, so both calls below throw.
    d.doc.ListUntitled = false;
    EXPECT_THROW(d.commands.New2Click(), kv::Failure);
    EXPECT_EQ(d.entries(), Lines{"File=/p.txt"});
    EXPECT_THROW(d.commands.FormCloseQuery(), kv::Failure);
}

// On the way to the dialog, entries lose their key and empty ones are dropped; on the way back,
// each path left gets File=, whatever its key was.
TEST(FileListCommand, ShowsPathsAndRebuildsStandardEntriesOnOk) {
    Docs d;
    for (const char* e : {"File=C:\\a.txt", "", "C:\\b.txt", "Src=D:\\c.txt", "File="}) {
        d.list.append(e);
    }
    FakeFileList dialog;
    dialog.result = {"C:\\a.txt", "C:\\b.txt", "", "D:\\c.txt", "File="};
    d.commands.fileList1Click(dialog);
    EXPECT_EQ(dialog.loaded, (Lines{"C:\\a.txt", "C:\\b.txt", "D:\\c.txt", "File="}));
    // An entry of only File= has no path to show, so it was offered unchanged; it returns as if it
    // were a path and becomes File=File=. The Src= entry comes back under File=.
    EXPECT_EQ(d.entries(),
              (Lines{"File=C:\\a.txt", "File=C:\\b.txt", "File=D:\\c.txt", "File=File="}));
    EXPECT_FALSE(d.doc.ListSaved);
}

// The Src= key is the telltale: accepting the dialog would have rebuilt the list with File=
// entries.
TEST(FileListCommand, CancelChangesNothing) {
    Docs d;
    d.list.append("Src=/kept.txt");
    FakeFileList dialog;
    dialog.ok = false;
    dialog.result = {"/other.txt"};
    d.commands.fileList1Click(dialog);
    EXPECT_EQ(d.entries(), Lines{"Src=/kept.txt"});
    EXPECT_TRUE(d.doc.ListSaved);
}

}  // namespace
