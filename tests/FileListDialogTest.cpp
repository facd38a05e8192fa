#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "Fakes.h"
#include "lists/Filef.h"

namespace {

using Lines = std::vector<std::string>;

struct Dialog {
    kvtest::ScriptedDialogs dialogs;
    kvtest::FakeHelp help;
    kvtest::FakeMessages messages;
    kv::TFileListFrm form{nullptr, dialogs, &help, &messages};

    QPushButton* button(const char* name) { return form.findChild<QPushButton*>(name); }
    void select(std::initializer_list<int> rows, int focused) {
        form.ListBox1()->clearSelection();
        for (int r : rows) {
            form.ListBox1()->item(r)->setSelected(true);
        }
        form.ListBox1()->setCurrentRow(focused, QItemSelectionModel::NoUpdate);
    }
    // Runs the dialog modally; the keys reach it once it shows.
    bool runWith(const std::function<void()>& whileShown) {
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
        ASSERT_EQ(d.form.Edit1()->text(), c.typed) << "the box keeps what was pasted";
        d.button("AddBtn")->click();
        Lines want{"/kept"};
        want.insert(want.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(d.form.paths(), want) << c.typed.toStdString();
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
    d.select({1, 2, 4}, 4);
    d.button("RemoveBtn")->click();
    EXPECT_EQ(d.form.paths(), (Lines{"/1", "/4", "/6"}));
}

TEST(FileListDialog, BrowseFillsTheEditBoxAndHelpOpensItsTopic) {
    Dialog d;
    d.form.load({"/kept"});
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
    d.form.load({});
    EXPECT_TRUE(d.form.paths().empty());
    EXPECT_TRUE(d.form.Edit1()->text().isEmpty());
}

TEST(FileListDialog, EnterConfirmsAtOnceAndEscapeCancels) {
    Dialog d;
    d.form.load({"/a"});
    QWidget* focusAtOpen = nullptr;
    EXPECT_TRUE(d.runWith([&] {
        focusAtOpen = d.form.focusWidget();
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
    EXPECT_EQ(d.form.size(), QSize(415, 246));
    EXPECT_EQ(d.form.ListBox1()->selectionMode(), QAbstractItemView::ExtendedSelection);
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"BrowseBtn", "&Browse"}, {"AddBtn", "&Add"},      {"RemoveBtn", "&Remove"},
        {"OKBtn", "OK"},          {"CancelBtn", "Cancel"}, {"HelpBtn", "&Help"}};
    for (const auto& [name, caption] : buttons) {
        ASSERT_NE(d.button(name), nullptr) << name;
        EXPECT_EQ(d.button(name)->text().toStdString(), caption);
        EXPECT_EQ(d.button(name)->x(), 332);
        EXPECT_FALSE(d.button(name)->icon().isNull()) << name;
    }
}

}  // namespace
