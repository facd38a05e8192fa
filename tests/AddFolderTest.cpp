// Add Folder in the file list dialog, and drops of files and folders on the
// dialog's list and on the main window, offscreen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "FolderTree.h"
#include "TestFiles.h"
#include "WindowServices.h"
#include "app/Mainu.h"
#include "lists/AddFolder.h"
#include "lists/Filef.h"
#include "settings/IniFile.h"

namespace {

using Lines = std::vector<std::string>;
using kv::AddFolderOptions;

// Records the keywords asked for, so a test can compare the help requests and their number;
// contents() leaves no trace.
struct FakeHelp : kv::IHelp {
    std::vector<std::string> keywords;
    void contents() override {}
    void keywordSearch(std::string_view k) override { keywords.emplace_back(k); }
};

// Runs f as soon as find() gives a visible widget (inside the modal loop
// that shows it), looking again each time events are processed.
void whenFound(std::function<QWidget*()> find, std::function<void(QWidget*)> f,
               std::shared_ptr<QElapsedTimer> since = nullptr) {
    // The first call starts the clock and the retries pass it on, so the ten seconds cover the
    // whole wait and not each look.
    if (!since) {
        since = std::make_shared<QElapsedTimer>();
        since->start();
    }
    // The timer fires from whichever event loop runs next. A test therefore calls this first and
    // opens the modal dialog afterwards, and that dialog's own loop runs f. Whatever find and f
    // refer to must live until then.
    QTimer::singleShot(0, [find = std::move(find), f = std::move(f), since]() mutable {
        QWidget* w = find();
        if (w != nullptr && w->isVisible()) {
            f(w);
        } else if (since->elapsed() < 10000) {
            // Each timer fires once, so a look that finds nothing queues the next one; the lambda
            // is mutable so that find and f can be moved into it.
            whenFound(std::move(find), std::move(f), since);
        } else {
            ADD_FAILURE() << "never shown";
        }
    });
}

void whenShown(QWidget* w, std::function<void()> f) {
    // For a widget that already exists while hidden. One that is created later needs whenFound
    // with a lookup, as the progress window does.
    whenFound([w] { return w; }, [f = std::move(f)](QWidget*) { f(); });
}

// Types into the Add Folder dialog once it shows and presses Return there.
void fillAndConfirm(kv::TAddFolderFrm* d, const std::string& folder, const AddFolderOptions& o) {
    // Captured by value, since this function returns before the dialog opens and the callback
    // runs.
    whenShown(d, [d, folder, o] {
        // A focus widget is reported only for an active window, so activation is asked for and
        // awaited before the focus is checked.
        QApplication::setActiveWindow(d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        EXPECT_EQ(QApplication::focusWidget(), d->FolderEdt());  // focus starts there
        d->FolderEdt()->setText(QString::fromStdString(folder));
        d->MasksEdt()->setText(QString::fromStdString(o.masks));
        d->SubfoldersCBx()->setChecked(o.subfolders);
        // o.skipBinary is not applied: that box stays as the dialog shows it.
        d->HiddenCBx()->setChecked(o.hidden);
        QTest::keyClick(d->MasksEdt(), Qt::Key_Return);  // Return means OK
    });
}

std::unique_ptr<QMimeData> urls(const Lines& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const std::string& p : paths) {
        list.append(QUrl::fromLocalFile(QString::fromStdString(p)));
    }
    mime->setUrls(list);
    return mime;
}

// Drags the paths over the widget and drops them; true when it took them.
bool drop(QWidget* target, const Lines& paths) {
    // The events hold a plain pointer to the data, so mime must live until both have been
    // delivered. They are sent straight to the widget, without a real drag loop.
    const auto mime = urls(paths);
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a widget that refuses the enter event gets no drop.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    // Move is offered as well, but the target has to settle on copy: after a move the source of
    // the drag could delete the files.
    return dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
}

// The file list dialog over a temporary tree, with a settings folder of its own and recorded
// messages and help. The order of the members matters: xdg needs config, and form is given
// dialogs, help and messages, so they must be built before it and destroyed after it.
struct ListDialog {
    kvtest::FolderTree tree;
    kvtest::TempDir config;
    kvtest::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path()};
    kvtest::ScriptedDialogs dialogs;
    kvtest::FakeMessages messages;
    FakeHelp help;
    kv::TFileListFrm form{nullptr, dialogs, &help, &messages};

    kv::TAddFolderFrm* addDialog() const { return form.AddFolderFrm(); }
    QPushButton* button(const char* name) const { return form.findChild<QPushButton*>(name); }
    void addFolder(const std::string& folder, const AddFolderOptions& o) {
        fillAndConfirm(addDialog(), folder, o);
        // The click opens the modal dialog and returns once it has closed, so callers can check
        // the list on the next line. The callback that fills the dialog has to be queued before
        // it.
        button("AddFolderBtn")->click();
    }
    // The list, with paths below the tree shown relative to it.
    Lines listed() const {
        Lines out;
        for (const std::string& p : form.paths()) {
            // The slash keeps a neighbour such as "/tmp/tree2" from being cut when the root is
            // "/tmp/tree"; rfind from position 0 is a plain prefix test.
            const std::string top = tree.root() + "/";
            out.push_back(p.rfind(top, 0) == 0 ? p.substr(top.size()) : p);
        }
        return out;
    }
    std::string settings() const { return kvtest::readFile(config.file("Kalvan.INI")); }
};

// A tree where byte order and name order differ, with hidden entries.
void plantTree(const kvtest::FolderTree& t) {
    // In bytes "-" comes before ".", then "/", then "0", so whole paths sort as a-b/c.txt, a.txt,
    // a/b.txt, a0.txt. Sorting names folder by folder would give another order. Of the hidden
    // entries, one lies in a hidden folder and one is a hidden file in a visible folder.
    for (const char* f :
         {"a.txt", "a/b.txt", "a-b/c.txt", "a0.txt", "B.TXT", "README", "readme.md", "notes.log",
          "data.bin", "deep/er/x.txt", ".hidden.txt", ".git/HEAD.txt", "shown/.dot.txt"}) {
        t.file(f);
    }
}

TEST(AddFolder, AddsMatchingFilesInPathOrderWhereAddInserts) {
    ListDialog d;
    plantTree(d.tree);
    d.form.load({"/first", "/second"});
    // notes.log and data.bin match neither mask, and the hidden entries are left out although some
    // end in .txt.
    d.addFolder(d.tree.root(), {"*.txt;README*", true, false});
    // Masks without regard to case; byte order of the whole path; at the end
    // when nothing is selected.
    EXPECT_EQ(d.listed(), (Lines{"/first", "/second", "B.TXT", "README", "a-b/c.txt", "a.txt",
                                 "a/b.txt", "a0.txt", "deep/er/x.txt", "readme.md"}));
    EXPECT_TRUE(d.messages.shown.empty());

    // With an item selected: at the focused item, as Add does.
    d.form.load({"/first", "/second"});
    d.form.ListBox1()->item(1)->setSelected(true);
    // NoUpdate moves the focus without touching the selection, so the line above and this one set
    // the two separately.
    d.form.ListBox1()->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    // The slash typed at the end must not be doubled in the stored path; listed() would then show
    // "deep//er/x.txt".
    d.addFolder(d.tree.path("deep") + "/", {"*", true, false});
    EXPECT_EQ(d.listed(), (Lines{"/first", "deep/er/x.txt", "/second"}));
    // Absolute paths, also for a folder typed relative to the current one.
    const std::string cwd = QDir::currentPath().toStdString();
    // The current directory belongs to the whole process, so it is changed for this one command
    // and put back before the check.
    QDir::setCurrent(QString::fromStdString(d.tree.root()));
    d.form.load({});
    d.addFolder("./a", {"*", true, false});
    QDir::setCurrent(QString::fromStdString(cwd));
    EXPECT_EQ(d.form.paths(), Lines{d.tree.path("a/b.txt")});
}

TEST(AddFolder, SubfoldersAndHiddenFilesAsChecked) {
    ListDialog d;
    plantTree(d.tree);
    struct Case {
        bool subfolders, hidden;
        Lines expected;
    };
    // shown/.dot.txt and .git/HEAD.txt turn up only with both boxes checked: each lies in a
    // subfolder and is hidden, the first by its own name and the second by its folder's.
    const std::vector<Case> cases = {
        {false, false, {"B.TXT", "a.txt", "a0.txt"}},
        {false, true, {".hidden.txt", "B.TXT", "a.txt", "a0.txt"}},
        {true, false, {"B.TXT", "a-b/c.txt", "a.txt", "a/b.txt", "a0.txt", "deep/er/x.txt"}},
        {true,
         true,
         {".git/HEAD.txt", ".hidden.txt", "B.TXT", "a-b/c.txt", "a.txt", "a/b.txt", "a0.txt",
          "deep/er/x.txt", "shown/.dot.txt"}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since paths still listed from the case before would be left out
        // as duplicates.
        d.form.load({});
        d.addFolder(d.tree.root(), {"*.TXT", c.subfolders, c.hidden});
        EXPECT_EQ(d.listed(), c.expected) << c.subfolders << c.hidden;
    }
}

TEST(AddFolder, LeavesOutPathsAlreadyListed) {
    ListDialog d;
    d.tree.file("one.txt");
    d.tree.file("two.txt");
    d.tree.file("sub/three.txt");
    d.form.load({d.tree.path("two.txt")});
    d.addFolder(d.tree.root(), {"*", true, false});
    // two.txt keeps its place at the front, though sorted by path it would come after one.txt.
    EXPECT_EQ(d.listed(), (Lines{"two.txt", "one.txt", "sub/three.txt"}));
    d.addFolder(d.tree.root(), {"*", true, false});
    EXPECT_EQ(d.listed(), (Lines{"two.txt", "one.txt", "sub/three.txt"}));
    // Overlapping drops: a folder, a folder inside it and a file in both.
    d.form.load({});
    // The order of the drop decides: sub brings three.txt first, the root then adds just one.txt
    // and two.txt, and the single file adds nothing.
    ASSERT_TRUE(drop(d.form.ListBox1()->viewport(),
                     {d.tree.path("sub"), d.tree.root(), d.tree.path("sub/three.txt")}));
    // The files need not be listed yet when the drop event returns, so the test lets events run
    // until they are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.form.ListBox1()->count() > 0; }, 5000));
    EXPECT_EQ(d.listed(), (Lines{"sub/three.txt", "one.txt", "two.txt"}));
}

TEST(AddFolder, FollowsNoFolderLinksSoALoopEnds) {
    ListDialog d;
    d.tree.file("top/a.txt");
    d.tree.file("elsewhere/b.txt");
    // loop and up both lead back above top, so following either would reach top again without end.
    // folder-link makes no loop, but its b.txt must stay out too.
    d.tree.link("top/loop", d.tree.root());
    d.tree.link("top/up", "..");
    d.tree.link("top/folder-link", d.tree.path("elsewhere"));
    d.tree.link("top/file-link.txt", d.tree.path("elsewhere/b.txt"));
    d.tree.link("top/dangling.txt", d.tree.path("missing"));
    // With every mask, subfolders and hidden files allowed, the rule for links is the one thing
    // left that can keep an entry out.
    d.addFolder(d.tree.path("top"), {"*", true, true});
    // A link to a file is listed under its own name, not its target's. The dangling link is
    // dropped without a message.
    EXPECT_EQ(d.listed(), (Lines{"top/a.txt", "top/file-link.txt"}));
    EXPECT_TRUE(d.messages.shown.empty());
}

TEST(AddFolder, UnreadableFoldersAreSkippedAndReportedOnceAtTheEnd) {
    ListDialog d;
    d.tree.file("a.txt");
    d.tree.file("locked/secret.txt");
    d.tree.file("more/locked/secret.txt");
    d.tree.file("more/open.txt");
    ::chmod(d.config.path().c_str(), 0777);  // the settings are written on OK
    {
        // As root, the walk runs as the user nobody meanwhile.
        kvtest::UnreadableFolder locked({d.tree.path("locked"), d.tree.path("more/locked")},
                                        d.tree.root());
        // With the folders still readable the checks below would say nothing about skipping, so
        // the test stops here.
        ASSERT_TRUE(locked.ok());
        // The whole walk happens inside this call, so the block that keeps the folders locked can
        // end right after it.
        d.addFolder(d.tree.root(), {"*", true, false});
    }
    EXPECT_EQ(d.listed(), (Lines{"a.txt", "more/open.txt"}));
    // Both folders share one message although they lie at different depths, and more/open.txt,
    // next to a locked folder, is still added.
    EXPECT_EQ(d.messages.shown, Lines{"warning: 2 folders could not be read:\n\n" +
                                      d.tree.path("locked") + "\n" + d.tree.path("more/locked")});
    EXPECT_EQ(kv::unreadableFoldersText(1), "1 folder could not be read");
    // Many: the first twenty, and how many more.
    std::vector<std::string> many;
    many.reserve(1025);
    // 1025 is past a thousand, so both numbers in the text need a separator: twenty paths, /f0 to
    // /f19, are shown and 1025 - 20 = 1,005 remain.
    for (int i = 0; i < 1025; ++i) {
        many.push_back("/f" + std::to_string(i));
    }
    const std::string text = kv::unreadableFoldersText(many);
    EXPECT_EQ(text.rfind("1,025 folders could not be read:\n\n/f0\n/f1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n/f19\nand 1,005 more"), std::string::npos) << text;
    EXPECT_EQ(text.find("/f20"), std::string::npos) << text;
}

// A name with a CR or an LF could never be a line of the list: such files
// and folders are left out of the walk, and one message says how many.
TEST(AddFolder, NamesWithALineEndAreLeftOutAndCountedOnce) {
    ListDialog d;
    d.tree.file("a.txt");
    d.tree.file("two\nlines.txt");
    d.tree.file("cr\rname.txt");
    // The folder counts as one entry and is not walked, so inside.txt is not counted: two files
    // and this folder make the 3 of the message.
    d.tree.file("folder\nwith/inside.txt");
    d.tree.file("sub/b.txt");
    d.addFolder(d.tree.root(), {"*", true, false});
    EXPECT_EQ(d.listed(), (Lines{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(d.messages.shown,
              Lines{"warning: 3 files or folders were left out: their names hold a line end, "
                    "which a list cannot hold"});
    EXPECT_EQ(kv::lineEndNamesText(1),
              "1 file or folder was left out: its name holds a line end, which a list cannot hold");
}

TEST(AddFolder, ProgressShowsTheCountAndCancelAddsNothing) {
    ListDialog d;
    // Far more than the 32 entries between two turns of the event loop, so the queued look gets
    // several chances to find the progress window during the walk.
    for (int i = 0; i < 400; ++i) {
        d.tree.file("many/f" + std::to_string(1000 + i) + ".txt");
    }
    // Events every 32 entries instead of every 10 ms, so the progress shows
    // however fast the walk is.
    d.form.setScanInterval(0);
    d.form.load({"/kept"});
    std::string shownText;
    bool modal = false;
    // The progress window lives only while the walk runs.
    whenFound([&] { return d.form.findChild<kv::TScanProgressFrm*>("ScanProgressFrm"); },
              [&](QWidget* w) {
                  auto* progress = static_cast<kv::TScanProgressFrm*>(w);
                  // Copied out now, because the window is gone by the time the expectations run.
                  shownText = progress->ScanLbl()->text().toStdString();
                  modal = progress->windowModality() == Qt::ApplicationModal;
                  progress->CancelBtn()->click();
              });
    // Both callbacks are queued before the click. This one fills in the folder dialog, while the
    // one above keeps looking until the walk creates its progress window.
    fillAndConfirm(d.addDialog(), d.tree.path("many"), {"*", true, false});
    d.button("AddFolderBtn")->click();
    EXPECT_EQ(d.form.paths(), Lines{"/kept"});
    EXPECT_TRUE(d.messages.shown.empty());
    // Only the frame of the text is compared, since the count depends on how far the walk had come
    // at that look.
    EXPECT_EQ(shownText.rfind("Scanning... ", 0), 0u) << shownText;
    EXPECT_NE(shownText.find(" files found"), std::string::npos) << shownText;
    EXPECT_TRUE(modal);
    // The caption's own rules, checked apart from a walk: the singular for 1, and a separator from
    // a thousand on.
    EXPECT_EQ(kv::scanningText(1), "Scanning... 1 file found");
    EXPECT_EQ(kv::scanningText(92024), "Scanning... 92,024 files found");
    EXPECT_EQ(kv::scanningText(999), "Scanning... 999 files found");

    // Not cancelled: the window goes, all files come.
    d.addFolder(d.tree.path("many"), {"*", true, false});
    // The 400 files and /kept: the cancelled run before it left nothing behind that would count as
    // a duplicate.
    EXPECT_EQ(d.form.paths().size(), 401u);
    auto* progress = d.form.findChild<kv::TScanProgressFrm*>("ScanProgressFrm");
    // The window may have been deleted or just hidden; either counts as gone.
    EXPECT_TRUE(progress == nullptr || !progress->isVisible());
}

// Cancel once the files of a first subfolder were found, while a second
// one is walked: what was found is dropped too, the list stays as it was.
TEST(AddFolder, CancelAfterFilesWereFoundAddsNothing) {
    ListDialog d;
    for (int i = 0; i < 100; ++i) {
        d.tree.file("top/a/f" + std::to_string(1000 + i) + ".txt");
    }
    // At one turn for every 32 entries, 2000 files give some sixty turns, so Cancel can come while
    // this second folder is still being walked.
    for (int i = 0; i < 2000; ++i) {
        d.tree.file("top/b/g" + std::to_string(1000 + i) + ".txt");
    }
    d.form.setScanInterval(0);
    d.form.load({"/kept"});
    std::string cancelledAt;
    // Looks again at every turn of the walk until the first folder's files
    // are counted.
    std::function<void(QWidget*)> cancelOnceFound = [&](QWidget* w) {
        auto* progress = static_cast<kv::TScanProgressFrm*>(w);
        const std::string text = progress->ScanLbl()->text().toStdString();
        const std::string prefix = "Scanning... ";
        // stoul stops at the first character that is no digit, so "Scanning... 64 files found"
        // gives 64. A text without the prefix counts as 0 and leads to another look.
        const std::size_t found =
            text.rfind(prefix, 0) == 0 ? std::stoul(text.substr(prefix.size())) : 0;
        if (found < 100) {
            // Queued again without a clock, so each look gets its own ten seconds. The function
            // refers to itself and to the test's locals, which stay alive because the click below
            // returns after the walk.
            whenFound([&] { return d.form.findChild<kv::TScanProgressFrm*>("ScanProgressFrm"); },
                      cancelOnceFound);
            return;
        }
        cancelledAt = text;
        progress->CancelBtn()->click();
    };
    whenFound([&] { return d.form.findChild<kv::TScanProgressFrm*>("ScanProgressFrm"); },
              cancelOnceFound);
    fillAndConfirm(d.addDialog(), d.tree.path("top"), {"*", true, false});
    d.button("AddFolderBtn")->click();
    // Without this, a walk that was not cancelled in time would be judged by the list checks
    // below.
    ASSERT_NE(cancelledAt, "") << "the walk ended before files were found";
    // 2100 is 100 + 2000, the count of a finished walk.
    EXPECT_NE(cancelledAt, kv::scanningText(2100)) << "the walk ended before Cancel";
    EXPECT_EQ(d.form.paths(), Lines{"/kept"}) << "cancelled at " << cancelledAt;
    EXPECT_TRUE(d.messages.shown.empty());
}

TEST(AddFolder, SkipBinaryFilesLeavesThemOutAndSaysHowMany) {
    // Through the main window, which gives the dialog the search's own test.
    kvtest::FolderTree tree;
    kvtest::TempDir config;
    // Set before the main window is built, since the window reads the settings at start-up.
    kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    kvtest::FakeMessages messages;
    kvtest::FakeYield yield;
    kvtest::ScriptedDialogs dialogs;
    FakeHelp help;
    kv::QtServices qt;
    kv::TForm1 form({}, kvtest::windowServices(qt, {&messages, &help, &yield, &dialogs}));
    tree.file("a.txt", "text\n");
    // The length is given because the text starts with a zero byte, at which a plain literal would
    // end.
    tree.file("b.bin", std::string("\0\1\2", 3));
    tree.file("c.bin", std::string("x\0", 2));
    tree.file("d.txt", "\xFF\xFEh\0i\0");
    kv::TFileListFrm* list = form.FileListFrm();
    EXPECT_TRUE(list->addFolderOptions().skipBinary);  // on by default
    // Below the designed controls, which keep their places, inside the bevel.
    kv::TAddFolderFrm* a = list->AddFolderFrm();
    // The box above ends at 126 + 17 = 143 and the new one starts at 146, so they do not overlap.
    EXPECT_EQ(a->HiddenCBx()->geometry(), QRect(16, 126, 305, 17));
    EXPECT_EQ(a->findChild<QWidget*>("OKBtn")->geometry(), QRect(332, 8, 77, 27));
    EXPECT_EQ(a->SkipBinaryCBx()->geometry(), QRect(16, 146, 305, 17));
    EXPECT_TRUE(
        a->findChild<QWidget*>("Bevel1")->geometry().contains(a->SkipBinaryCBx()->geometry()));
    EXPECT_TRUE(a->rect().contains(a->findChild<QWidget*>("Bevel1")->geometry()));
    // true has to come first: the second pass then turns the option off, and SkipBinary=0 is what
    // the file must hold after the loop.
    for (const bool skip : {true, false}) {
        list->load({});
        messages.shown.clear();
        bool shownChecked = false;
        whenShown(list->AddFolderFrm(), [&, skip] {
            kv::TAddFolderFrm* a = list->AddFolderFrm();
            shownChecked = a->SkipBinaryCBx()->isChecked();
            a->FolderEdt()->setText(QString::fromStdString(tree.root()));
            a->SkipBinaryCBx()->setChecked(skip);
            QTest::keyClick(a->MasksEdt(), Qt::Key_Return);
        });
        list->findChild<QPushButton*>("AddFolderBtn")->click();
        EXPECT_TRUE(shownChecked);  // the default, then as the first OK stored it
        EXPECT_EQ(list->paths().size(), skip ? 2u : 4u);
        // With skipping off there is no message at all, not one that counts 0.
        EXPECT_EQ(messages.shown,
                  skip ? Lines{"information: 2 binary files were left out"} : Lines{});
    }
    EXPECT_NE(kvtest::readFile(config.file("Kalvan.INI")).find("SkipBinary=0\r\n"),
              std::string::npos);
    EXPECT_EQ(kv::skippedBinaryText(1), "1 binary file was left out");
}

TEST(AddFolder, OptionsAreStoredOnOkAndReadAtStartUp) {
    ListDialog d;
    d.tree.file("x.c");
    d.addFolder(d.tree.root(), {"*.c; *.h", false, true});
    // New keys go to the end of their section, so this one string also fixes the order in which
    // the options are written, along with the CR LF line ends and the 1 and 0 of booleans.
    EXPECT_NE(d.settings().find("[AddFolder]\r\nMasks=*.c; *.h\r\nSubfolders=0\r\nHidden=1\r\n"),
              std::string::npos)
        << d.settings();
    EXPECT_EQ(d.form.addFolderOptions(), (AddFolderOptions{"*.c; *.h", false, true}));
    // Shown again as stored; the folder box keeps the folder.
    bool checked = false;
    whenShown(d.addDialog(), [&] {
        kv::TAddFolderFrm* a = d.addDialog();
        EXPECT_EQ(a->FolderEdt()->text().toStdString(), d.tree.root());
        EXPECT_EQ(a->MasksEdt()->text().toStdString(), "*.c; *.h");
        EXPECT_FALSE(a->SubfoldersCBx()->isChecked());
        EXPECT_TRUE(a->HiddenCBx()->isChecked());
        checked = true;
        // Closes the modal dialog; the click that opened it would not return otherwise.
        QTest::keyClick(a, Qt::Key_Escape);
    });
    d.button("AddFolderBtn")->click();
    // Shows that the callback ran, since its expectations count for nothing if it did not.
    EXPECT_TRUE(checked);

    // The main window reads them at start-up.
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    kvtest::FakeMessages messages;
    kvtest::FakeYield yield;
    kv::QtServices qt;
    // XDG_CONFIG_HOME still names the settings folder of d, so this new window finds what the
    // dialog stored there.
    kv::TForm1 form({}, kvtest::windowServices(qt, {&messages, &d.help, &yield, &d.dialogs}));
    EXPECT_EQ(form.FileListFrm()->addFolderOptions(), (AddFolderOptions{"*.c; *.h", false, true}));
}

TEST(AddFolder, ASettingsFileThatCannotBeWrittenEndsTheCommand) {
    ListDialog d;
    d.tree.file("x.txt");
    // A plain file where the settings folder should be: nothing can be created below it, not even
    // by root, whom permission bits would not stop.
    const std::string blocker = d.config.write("not-a-folder", "");
    kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", blocker);
    d.addFolder(d.tree.root(), {"*", true, false});
    EXPECT_EQ(d.messages.shown, Lines{"error: Unable to write to Kalvan.INI"});
    // x.txt matches and would have been added, so the empty list shows that the failed write ended
    // the command.
    EXPECT_TRUE(d.form.paths().empty());
}

TEST(AddFolder, CancelEscapeAndAMissingFolderAddNothing) {
    ListDialog d;
    d.tree.file("x.txt");
    for (auto key : {Qt::Key_Escape}) {
        whenShown(d.addDialog(), [&d, key] {
            // The folder is a valid one with a file in it, so an empty list afterwards is owed to
            // Escape and not to a lack of files.
            d.addDialog()->FolderEdt()->setText(QString::fromStdString(d.tree.root()));
            QTest::keyClick(d.addDialog()->FolderEdt(), key);
        });
        d.button("AddFolderBtn")->click();
    }
    whenShown(d.addDialog(),
              [&d] { d.addDialog()->findChild<QPushButton*>("CancelBtn")->click(); });
    d.button("AddFolderBtn")->click();
    EXPECT_TRUE(d.form.paths().empty());
    EXPECT_EQ(d.settings(), "");  // only OK stores the options

    // A folder that does not exist: a warning, and the dialog stays open to
    // be corrected.
    const std::string missing = d.tree.path("missing");
    bool stayedOpen = false;
    whenShown(d.addDialog(), [&] {
        kv::TAddFolderFrm* a = d.addDialog();
        a->FolderEdt()->setText(QString::fromStdString(missing));
        // keyClick delivers the key before it returns, so the next line already sees whether the
        // dialog closed.
        QTest::keyClick(a->FolderEdt(), Qt::Key_Return);
        stayedOpen = a->isVisible();
        a->FolderEdt()->setText("");
        QTest::keyClick(a->FolderEdt(), Qt::Key_Return);
        // Joined with the earlier result, so a dialog that closed at one of the three tries is not
        // forgotten.
        stayedOpen = stayedOpen && a->isVisible();
        a->FolderEdt()->setText(QString::fromStdString(d.tree.path("x.txt")));  // a file
        QTest::keyClick(a->FolderEdt(), Qt::Key_Return);
        stayedOpen = stayedOpen && a->isVisible();
        // None of the three inputs may close the dialog, so the callback has to end its modal loop
        // itself.
        a->reject();
    });
    d.button("AddFolderBtn")->click();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(d.messages.shown,
              (Lines{"warning: Folder " + missing + " does not exist or can not be opened",
                     "warning: Enter the folder to add, or choose one with Browse.",
                     "warning: Folder " + d.tree.path("x.txt") +
                         " does not exist or can not be opened"}));
    EXPECT_TRUE(d.form.paths().empty());
}

TEST(AddFolder, DialogHasItsDesignBrowseAndHelp) {
    ListDialog d;
    kv::TAddFolderFrm* a = d.addDialog();
    EXPECT_EQ(a->windowTitle().toStdString(), "Add Folder");
    EXPECT_EQ(a->MasksEdt()->text().toStdString(), "");  // filled when opened
    struct Control {
        const char* name;
        const char* caption;
    };
    const std::vector<Control> controls = {{"BrowseBtn", "&Browse..."},
                                           {"OKBtn", "OK"},
                                           {"CancelBtn", "Cancel"},
                                           {"HelpBtn", "He&lp"},
                                           {"SubfoldersCBx", "Include &subfolders"},
                                           {"HiddenCBx", "Include &hidden files and folders"},
                                           {"SkipBinaryCBx", "Skip b&inary files"},
                                           {"FolderLbl", "&Folder:"},
                                           {"MasksLbl", "&Masks:"}};
    QString letters;
    for (const Control& c : controls) {
        auto* w = a->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        // Labels and buttons have no common base class with a text() function, so the caption is
        // read as a property.
        const QString text = w->property("text").toString();
        EXPECT_EQ(text.toStdString(), c.caption);
        const auto amp = text.indexOf('&');
        if (amp >= 0) {
            // The letter after "&" is the Alt shortcut and must be unique in the dialog. "He&lp"
            // takes l, for instance, because h belongs to "&hidden".
            EXPECT_FALSE(letters.contains(text[amp + 1].toLower())) << c.caption;
            letters += text[amp + 1].toLower();
        }
    }
    // Opened from the file list dialog with the defaults.
    d.tree.file("x.txt");
    d.form.setAddFolderOptions({});
    // What Browse will return; it has to replace the "/usr" typed before the button is pressed.
    d.dialogs.answers = {d.tree.root()};
    whenShown(a, [&] {
        QApplication::setActiveWindow(a);
        EXPECT_TRUE(QTest::qWaitForWindowActive(a));
        EXPECT_EQ(a->MasksEdt()->text().toStdString(), "*");
        EXPECT_TRUE(a->SubfoldersCBx()->isChecked());
        EXPECT_FALSE(a->HiddenCBx()->isChecked());
        a->FolderEdt()->setText("/usr");
        a->findChild<QPushButton*>("BrowseBtn")->click();
        EXPECT_EQ(a->FolderEdt()->text().toStdString(), d.tree.root());
        // The button and F1 must ask for the same page, hence two equal entries in the recorded
        // keywords.
        a->findChild<QPushButton*>("HelpBtn")->click();
        QTest::keyClick(a->FolderEdt(), Qt::Key_F1);
        a->findChild<QPushButton*>("OKBtn")->click();
    });
    d.button("AddFolderBtn")->click();
    // Stops the test before runs[0] is read from an empty list.
    ASSERT_EQ(d.dialogs.runs.size(), 1u);
    EXPECT_EQ(d.dialogs.runs[0].settings.kind, kv::FileDialogSettings::Kind::Folder);
    EXPECT_EQ(d.dialogs.runs[0].startName, "/usr");  // it opens on the folder typed
    EXPECT_EQ(d.help.keywords, (Lines{"Add Folder Dialog", "Add Folder Dialog"}));
    EXPECT_EQ(d.listed(), Lines{"x.txt"});
}

TEST(AddFolder, DropsOnTheListAddFoldersWithTheCurrentOptionsAndFilesAsTheyAre) {
    ListDialog d;
    d.tree.file("src/a.c");
    d.tree.file("src/a.h");
    d.tree.file("src/sub/b.c");
    d.tree.file("notes.txt");
    // With these options src yields a.c alone: a.h fails the mask and sub/b.c lies in a subfolder.
    // notes.txt fails the mask too, but is dropped itself and so is taken.
    d.form.setAddFolderOptions({"*.c", false, false});
    d.form.load({"/kept"});
    auto text = std::make_unique<QMimeData>();
    text->setText("not a file");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
    // Data without file URLs has to be refused when the drag enters, before a drop is possible.
    QApplication::sendEvent(d.form.ListBox1()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    ASSERT_TRUE(
        drop(d.form.ListBox1()->viewport(), {d.tree.path("src"), d.tree.path("notes.txt")}));
    // /kept is already one item, so the wait is for more than one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.form.ListBox1()->count() > 1; }, 5000));
    EXPECT_EQ(d.listed(), (Lines{"/kept", "src/a.c", "notes.txt"}));
}

TEST(AddFolder, ADropOnTheMainWindowOpensTheFileListWithThemAdded) {
    kvtest::FolderTree tree;
    tree.file("docs/one.txt");
    tree.file("docs/two.txt");
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
    kvtest::FakeMessages messages;
    FakeHelp help;
    kvtest::FakeYield yield;
    kvtest::ScriptedDialogs dialogs;
    kv::QtServices qt;
    kv::TForm1 form({}, kvtest::windowServices(qt, {&messages, &help, &yield, &dialogs}));
    form.FilesLst().append("File=/already");
    // Starts as true so that the false checked at the end can be put down to the drop.
    form.document().ListSaved = true;
    kv::TFileListFrm* list = form.FileListFrm();
    Lines seen;
    whenShown(list, [&] {
        // The walk runs once the dialog shows.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->ListBox1()->count() == 3; }, 5000));
        seen = list->paths();
        // OK hands the list back to the main window; the entries checked below have come through
        // it.
        list->findChild<QPushButton*>("OKBtn")->click();
    });
    ASSERT_TRUE(drop(&form, {tree.path("docs")}));
    // The drop may return before the dialog has opened or closed, so the wait asks for both: paths
    // were seen, and the dialog is hidden again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty() && !list->isVisible(); }, 5000));
    EXPECT_EQ(seen, (Lines{"/already", tree.path("docs/one.txt"), tree.path("docs/two.txt")}));
    ASSERT_EQ(form.FilesLst().count(), 3u);
    // The main window's entries carry the prefix "File=", while paths() of the dialog gives the
    // bare path.
    EXPECT_EQ(form.FilesLst().entry(1), "File=" + tree.path("docs/one.txt"));
    EXPECT_FALSE(form.document().ListSaved);
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
