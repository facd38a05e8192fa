// Acting on the results in the window: Enter and a double-click open the
// record at its line in the editor, the context menu, the summary.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "WindowRig.h"
#include "platform/qt/ResultsView.h"
#include "settings/IniFile.h"

namespace {

using Words = std::vector<std::string>;

struct FakeProcesses : kv::IProcessStarter {
    std::vector<Words> started;
    std::set<std::string> programs{"gedit"};
    bool refuse = false;
    bool startDetached(const Words& words) override {
        started.push_back(words);
        return !refuse;
    }
    bool onPath(std::string_view p) override { return programs.count(std::string(p)) > 0; }
};

struct FakeLinks : kv::ILinkOpener {
    Words opened;
    void openLink(std::string_view a) override { opened.emplace_back(a); }
};

struct ResultsWindow : kvtest::WindowRig {
    FakeProcesses processes;
    FakeLinks links;
    std::string data;
    ResultsWindow() {
        data = dir.write("data.txt", "one\r\nhit two\r\nthree\r\nhit four\r\n");
        open({}, {.links = &links, .processes = &processes});
        form->FilesLst().append("File=" + data);
        form->SearchStrEdt()->setText("hit");
        form->Start_Search();
        QCoreApplication::processEvents();
    }
    QAction* menuItem(kv::qt::ResultsView* v, qint64 line, const char* name) {
        menu = form->resultsMenu(v, line);
        return menu->findChild<QAction*>(name);
    }
    std::unique_ptr<QMenu> menu;
};

TEST(ResultsActions, EnterAndDoubleClickOpenTheRecordAtItsLine) {
    ResultsWindow w;
    kv::qt::ResultsView* text = w.form->DisplayMmo();
    text->setCaretPosition(text->textLength());  // on the second record
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(w.processes.started.size(), 1u);
    EXPECT_EQ(w.processes.started[0], (Words{"gedit", "+4", w.data}));
    // The default was stored where the user can see it.
    EXPECT_EQ(kv::IniFile().readString("Editor", "Command", ""), "gedit +%l %f");

    // Either line of a record in the file info view.
    w.form->FileInfoCBx()->setChecked(true);
    kv::qt::ResultsView* info = w.form->Displaymmo2();
    for (qint64 line : {0, 1}) {
        const QRect first = info->cursorRect(0);
        QTest::mouseDClick(info->viewport(), Qt::LeftButton, Qt::NoModifier,
                           first.center() + QPoint(2, static_cast<int>(line) * first.height()));
    }
    ASSERT_EQ(w.processes.started.size(), 3u);
    EXPECT_EQ(w.processes.started[1], (Words{"gedit", "+2", w.data}));
    EXPECT_EQ(w.processes.started[2], (Words{"gedit", "+2", w.data}));
}

TEST(ResultsActions, ACommandThatCannotStartIsNamedAndNoneFoundOpensTheFile) {
    ResultsWindow w;
    kv::IniFile().writeString("Editor", "Command", "myedit --at %l %f");
    w.processes.refuse = true;
    w.form->openRecordAt(w.form->DisplayMmo(), 0);
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_NE(w.messages.shown[0].find("\"myedit\""), std::string::npos) << w.messages.shown[0];

    kv::IniFile().writeString("Editor", "Command", "");
    w.form->openRecordAt(w.form->DisplayMmo(), 1);
    EXPECT_EQ(w.links.opened, Words{w.data});
}

TEST(ResultsActions, TheContextMenuCopiesTheLocationAndOpensTheFolder) {
    ResultsWindow w;
    kv::qt::ResultsView* text = w.form->DisplayMmo();
    w.menuItem(text, 1, "CopyLocationItem")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "4:" + w.data);
    w.menuItem(text, 1, "OpenFolderItem")->trigger();
    EXPECT_EQ(w.links.opened, Words{w.dir.path()});
    w.menuItem(text, 0, "OpenAtLineItem")->trigger();
    ASSERT_EQ(w.processes.started.size(), 1u);
    EXPECT_EQ(w.processes.started[0][1], "+2");
    EXPECT_FALSE(w.menuItem(text, 0, "CopyItem")->isEnabled());  // nothing selected
    w.menuItem(text, 0, "SelectAllItem")->trigger();
    EXPECT_TRUE(text->hasSelection());
    // Below the last record: nothing to act on.
    EXPECT_FALSE(w.menuItem(text, 5, "OpenAtLineItem")->isEnabled());
}

TEST(ResultsActions, TheSummaryTellsHowTheSearchWentAndListsTheFilesNotOpened) {
    ResultsWindow w;
    const std::string text = w.form->Summarypnl()->text().toStdString();
    EXPECT_EQ(text.rfind("2 records in 1 file searched (", 0), 0u) << text;
    w.form->FilesLst().append("File=" + w.dir.file("gone.txt"));
    w.form->New_Search();
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    EXPECT_NE(w.form->Summarypnl()->text().toStdString().find("; 1 file could not be opened"),
              std::string::npos);
    w.messages.shown.clear();
    QTest::mouseClick(w.form->Summarypnl(), Qt::LeftButton);
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_NE(w.messages.shown[0].find(w.dir.file("gone.txt") + ": No such file or directory"),
              std::string::npos)
        << w.messages.shown[0];
}

}  // namespace
