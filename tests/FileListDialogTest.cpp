/*
 * Drives the file list dialog through its real widgets and compares the paths it then holds, with
 * fakes recording the file dialogs, help calls and messages it asks for. Most tests load a list,
 * set the edit box or the selection, click a button and read the list back. Those about keys and
 * placement run the dialog modally, with their steps queued beforehand because the modal call
 * blocks. Entries are compared as byte strings, since a path need not be valid UTF-8.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QItemSelection>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "lists/Filef.h"

namespace {

using Lines = std::vector<std::string>;

// The form is declared after the fakes it is given, so they are built before it and outlive it.
struct Dialog {
    kvtest::ScriptedDialogs dialogs;
    kvtest::FakeHelp help;
    kvtest::FakeMessages messages;
    kv::TFileListFrm form{nullptr, dialogs, &help, &messages};

    // Looks the button up by object name; the result is null when no such button exists, which the
    // callers that click at once do not check.
    QPushButton* button(const char* name) { return form.findChild<QPushButton*>(name); }
    void select(std::initializer_list<int> rows, int focused) {
        form.ListBox1()->clearSelection();
        for (int r : rows) {
            form.ListBox1()->item(r)->setSelected(true);
        }
        // NoUpdate moves the current row without touching the selection just made; the plain
        // setCurrentRow would replace it in a list with extended selection.
        form.ListBox1()->setCurrentRow(focused, QItemSelectionModel::NoUpdate);
    }
    // Runs the dialog modally; the keys reach it once it shows.
    bool runWith(const std::function<void()>& whileShown) {
        // The timer is set before showModal blocks and fires once its event loop runs. The
        // callback has to close the form, or showModal would not return.
        QTimer::singleShot(0, &form, [this, whileShown] {
            QApplication::setActiveWindow(&form);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
            whileShown();
        });
        return form.showModal();
    }
};

TEST(FileListDialog, AddAppendsOrInsertsAboveTheFocusedItem) {
    Dialog d;
    d.form.load({"/a", "/b", "/c"});
    d.button("AddBtn")->click();  // empty edit box: nothing
    EXPECT_EQ(d.form.paths(), (Lines{"/a", "/b", "/c"}));
    d.form.Edit1()->setText("/new");
    d.button("AddBtn")->click();
    EXPECT_EQ(d.form.paths(), (Lines{"/a", "/b", "/c", "/new"}));
    // Two rows are selected but one entry is added: it lands at index 2, above "/c", the focused
    // row, and "/b" stays at index 1.
    d.select({0, 2}, 2);
    d.button("AddBtn")->click();
    EXPECT_EQ(d.form.paths(), (Lines{"/a", "/b", "/new", "/c", "/new"}));
    EXPECT_EQ(d.form.Edit1()->text().toStdString(), "/new");  // keeps its text
}

// A line end would split the entry in the document and its records in the
// result file: one at the end of a pasted path is dropped, one inside is
// refused with a message.
TEST(FileListDialog, APathWithALineEndIsRefusedAndAPastedLineEndDropped) {
    struct Case {
        QString typed;
        Lines added;
        bool refused;
    };
    // A run of CR and LF at the end is dropped in any mix. When nothing else was pasted, nothing
    // is added and no message appears. In the last case the end is dropped but the inner line end
    // remains, so the path is refused.
    const std::vector<Case> cases = {
        {"/a.txt\n", {"/a.txt"}, false},
        {"/a.txt\r\n", {"/a.txt"}, false},
        {"/a.txt\r", {"/a.txt"}, false},
        {"/a.txt\r\n\n\r", {"/a.txt"}, false},
        {"\r\n", {}, false},
        {"/a\nb.txt", {}, true},
        {"/a\rb.txt", {}, true},
        {"/a\r\nb.txt\r\n", {}, true},
    };
    for (const Case& c : cases) {
        Dialog d;
        d.form.load({"/kept"});
        // Pasted, as a user would.
        QGuiApplication::clipboard()->setText(c.typed);
        d.form.Edit1()->setFocus();
        d.form.Edit1()->paste();
        // Were the line ends already lost in the box, the checks below would pass without testing
        // the Add button.
        ASSERT_EQ(d.form.Edit1()->text(), c.typed) << "the box keeps what was pasted";
        d.button("AddBtn")->click();
        Lines want{"/kept"};
        want.insert(want.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(d.form.paths(), want) << c.typed.toStdString();
        // Works on a copy because remove changes the string in place. The message names the path
        // without its trailing line ends.
        const QString trimmed = QString(c.typed).remove(QRegularExpression("[\r\n]+$"));
        const Lines message{"information: File " + trimmed.toStdString() +
                            " can not be added: its name holds a line end"};
        EXPECT_EQ(d.messages.shown, c.refused ? message : Lines{}) << c.typed.toStdString();
    }
}

TEST(FileListDialog, RemoveDeletesExactlyTheSelectedItems) {
    Dialog d;
    d.form.load({"/1", "/2", "/3", "/4", "/5", "/6"});
    d.button("RemoveBtn")->click();  // nothing selected
    EXPECT_EQ(d.form.paths().size(), 6u);
    // Rows count from 0, so these are "/2", "/3" and "/5"; the gap shows that "/4" between them
    // survives.
    d.select({1, 2, 4}, 4);
    d.button("RemoveBtn")->click();
    EXPECT_EQ(d.form.paths(), (Lines{"/1", "/4", "/6"}));
}

// Remove on a long list: what stays, and where the caret is, for
// selections of every shape; the list is taken anew in one step, not row by
// row (each row removed moves all after it: quadratic in the entries).
TEST(FileListDialog, RemoveOnALongListKeepsTheRestInOrderInOneStep) {
    constexpr int kEntries = 300000;
    std::vector<std::string> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        entries.push_back("/f/" + std::to_string(i));
    }
    struct Case {
        const char* name;
        std::function<bool(int)> selected;
        int caret;  // row of the current item afterwards
    };
    // The caret goes to the entry that followed the removed ones: after rows 1000 to 298999 go,
    // row 1000 holds "/f/299000". With the last entry removed it falls back to the new last row,
    // 299998, and an emptied list has no current row, -1.
    const std::vector<Case> cases = {
        {"all", [](int) { return true; }, -1},
        {"every other", [](int i) { return i % 2 == 0; }, 0},
        {"a block in the middle", [](int i) { return i >= 1000 && i < 299000; }, 1000},
        {"the last", [](int i) { return i == kEntries - 1; }, kEntries - 2},
    };
    for (const Case& c : cases) {
        Dialog d;
        d.form.load(entries);
        QItemSelection selection;
        // Joins neighbouring selected rows into one range each, so the middle block is a single
        // range and "every other" gives 150000 ranges of one row.
        for (int i = 0; i < kEntries;) {
            if (!c.selected(i)) {
                ++i;
                continue;
            }
            int end = i;
            while (end + 1 < kEntries && c.selected(end + 1)) {
                ++end;
            }
            selection.select(d.form.ListBox1()->model()->index(i, 0),
                             d.form.ListBox1()->model()->index(end, 0));
            i = end + 1;
        }
        d.form.ListBox1()->selectionModel()->select(selection, QItemSelectionModel::Select);
        // Connected after the load and the selection, so only what Remove does is counted. The
        // signal comes once per removed range, not once per row.
        int rowsRemoved = 0;
        QObject::connect(d.form.ListBox1()->model(), &QAbstractItemModel::rowsRemoved,
                         [&] { ++rowsRemoved; });
        d.button("RemoveBtn")->click();
        Lines want;
        for (int i = 0; i < kEntries; ++i) {
            if (!c.selected(i)) {
                want.push_back(entries[static_cast<std::size_t>(i)]);
            }
        }
        EXPECT_EQ(d.form.paths(), want) << c.name;
        // Zero is allowed as well, since a list that is reset and filled again reports no removed
        // rows.
        EXPECT_LE(rowsRemoved, 1) << c.name;
        EXPECT_EQ(d.form.ListBox1()->currentRow(), c.caret) << c.name;
        EXPECT_TRUE(d.form.ListBox1()->selectedItems().isEmpty()) << c.name;
    }
}

TEST(FileListDialog, BrowseFillsTheEditBoxAndHelpOpensItsTopic) {
    Dialog d;
    d.form.load({"/kept"});
    // The answer has no extension, and the edit box is expected to show it with ".txt" added.
    d.dialogs.answers = {"/home/u/notes"};
    d.button("BrowseBtn")->click();
    EXPECT_EQ(d.form.Edit1()->text().toStdString(), "/home/u/notes.txt");
    EXPECT_EQ(d.form.paths(), Lines{"/kept"});  // not added until Add
    const kv::FileDialogSettings& s = d.dialogs.runs.at(0).settings;
    EXPECT_EQ(s.title, "Browse");
    EXPECT_EQ(s.filter, "Text Files (TXT)|*.txt|All Files |*.*");
    d.button("HelpBtn")->click();
    EXPECT_EQ(d.help.calls, Lines{"keyword:File List Dialog"});
}

TEST(FileListDialog, LoadEmptiesEditAndListFirst) {
    Dialog d;
    d.form.load({"/old"});
    d.form.Edit1()->setText("typed");
    // Loading an empty list still has to clear both the old entries and the text typed since.
    d.form.load({});
    EXPECT_TRUE(d.form.paths().empty());
    EXPECT_TRUE(d.form.Edit1()->text().isEmpty());
}

TEST(FileListDialog, EnterConfirmsAtOnceAndEscapeCancels) {
    Dialog d;
    d.form.load({"/a"});
    // Noted while the dialog is up and compared after it closes; the pointer stays good because
    // the form outlives each run.
    QWidget* focusAtOpen = nullptr;
    EXPECT_TRUE(d.runWith([&] {
        focusAtOpen = d.form.focusWidget();
        // Return goes to whatever has the focus at opening, so this run confirms only if that
        // widget accepts it; the check below names it as the OK button.
        QTest::keyClick(d.form.focusWidget(), Qt::Key_Return);
    }));
    EXPECT_EQ(focusAtOpen, d.button("OKBtn"));
    EXPECT_FALSE(d.runWith([&] { QTest::keyClick(&d.form, Qt::Key_Escape); }));
    // Enter in the edit box closes as OK too.
    EXPECT_TRUE(d.runWith([&] { QTest::keyClick(d.form.Edit1(), Qt::Key_Return); }));
}

TEST(FileListDialog, HasItsDesign) {
    Dialog d;
    EXPECT_EQ(d.form.windowTitle().toStdString(), "File List");
    // Every designed control where the design has it; Add Folder below Help,
    // the dialog taller by that button only.
    EXPECT_EQ(d.form.size(), QSize(415, 283));
    EXPECT_EQ(d.form.findChild<QWidget*>("Bevel1")->geometry(), QRect(8, 8, 321, 233));
    EXPECT_EQ(d.form.Edit1()->geometry(), QRect(16, 16, 305, 20));
    EXPECT_EQ(d.form.ListBox1()->geometry(), QRect(16, 56, 305, 177));
    EXPECT_EQ(d.form.ListBox1()->selectionMode(), QAbstractItemView::ExtendedSelection);
    struct Button {
        const char* name;
        const char* caption;
        int y;
    };
    const std::vector<Button> buttons = {{"BrowseBtn", "&Browse", 8},
                                         {"AddBtn", "&Add", 48},
                                         {"RemoveBtn", "&Remove", 88},
                                         {"OKBtn", "OK", 128},
                                         {"CancelBtn", "Cancel", 168},
                                         {"HelpBtn", "&Help", 208},
                                         {"AddFolderBtn", "Add F&older...", 248}};
    QString letters;
    for (const auto& [name, caption, y] : buttons) {
        // Stops here on a missing button, as the lines below use the pointer.
        ASSERT_NE(d.button(name), nullptr) << name;
        EXPECT_EQ(d.button(name)->text().toStdString(), caption);
        EXPECT_EQ(d.button(name)->pos(), QPoint(332, y)) << name;
        EXPECT_EQ(d.button(name)->width(), 77) << name;
        const QString text = d.button(name)->text();
        // The letter after "&" is the button's shortcut, and no two may share one whatever the
        // case: "F&older" takes "o", since "&Add" already has "a". OK and Cancel have none and are
        // passed over.
        if (const auto amp = text.indexOf('&'); amp >= 0) {
            EXPECT_FALSE(letters.contains(text[amp + 1].toLower())) << caption;
            letters += text[amp + 1].toLower();
        }
        if (std::string_view(name) != "AddFolderBtn") {
            EXPECT_FALSE(d.button(name)->icon().isNull()) << name;
        }
    }
}

TEST(FileListDialog, PathsPassThroughByteForByte) {
    // Not UTF-8: a Latin-1 e acute, a lone continuation byte, an overlong slash.
    const Lines paths = {"/data/caf\xE9.txt", "/x/\x80y", "/z/\xC0\xAF", "/plain/ok.txt"};
    Dialog d;
    d.form.load(paths);
    EXPECT_EQ(d.form.paths(), paths);
    // Shown decoded (bytes outside UTF-8 as Windows-1252); each item keeps its
    // own bytes.
    EXPECT_EQ(d.form.ListBox1()->item(0)->text(), QString::fromUtf8("/data/caf\xC3\xA9.txt"));

    // Browse and Add keep the chosen file's bytes; a path typed is the text.
    d.dialogs.answers = {"/home/u/na\xEFve.txt"};
    // The box can only show the name decoded, so Add must take the bytes of the chosen file, with
    // \xEF intact, and not the UTF-8 form of the text shown.
    d.button("BrowseBtn")->click();
    d.button("AddBtn")->click();
    // Typing replaces the browsed name, so its bytes must no longer be used; the new entry is the
    // text in UTF-8.
    d.form.Edit1()->setText(QString::fromUtf8("/typed/\xC3\xA9t\xC3\xA9.txt"));
    d.button("AddBtn")->click();
    // Removes "/x/\x80y", to show that the entries left keep their own bytes through a removal.
    d.select({1}, 1);
    d.button("RemoveBtn")->click();
    EXPECT_EQ(d.form.paths(), (Lines{"/data/caf\xE9.txt", "/z/\xC0\xAF", "/plain/ok.txt",
                                     "/home/u/na\xEFve.txt", "/typed/\xC3\xA9t\xC3\xA9.txt"}));
}

TEST(FileListDialog, OpensCentredOnTheScreen) {
    // Centred on this owner instead, the dialog would sit near (150, 100), far from the middle of
    // an ordinary screen.
    QWidget owner;  // the main window, in a corner
    owner.setGeometry(0, 0, 300, 200);
    owner.show();
    kvtest::ScriptedDialogs dialogs;
    kv::TFileListFrm form(&owner, dialogs, nullptr);
    const QPoint screen = owner.screen()->availableGeometry().center();
    for (int run = 0; run < 2; ++run) {  // the second time with its frame known
        QPoint centre;
        QTimer::singleShot(0, &form, [&] {
            // Read while the dialog is shown, with the window frame included, and only then
            // closed.
            centre = form.frameGeometry().center();
            form.reject();
        });
        form.showModal();
        // Leaves two pixels in all, across and down together, for rounding of odd sizes.
        EXPECT_LE((centre - screen).manhattanLength(), 2)
            << centre.x() << "," << centre.y() << " against " << screen.x() << "," << screen.y();
        // Moved away so that the second run has to centre the form anew and cannot pass on its old
        // position.
        form.move(10, 10);
    }
}

}  // namespace
