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

#include "CompressedFixtures.h"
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

namespace {

// Pixels of the highlight colour in the character cells [from, to) of a line.
int highlighted(kv::qt::ResultsView* view, qint64 from, qint64 to) {
    const QImage image = view->viewport()->grab().toImage();
    int n = 0;
    for (qint64 c = from; c < to; ++c) {
        const QRect cell = view->cursorRect(c).united(view->cursorRect(c + 1));
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = view->cursorRect(c).x() + 1; x < view->cursorRect(c + 1).x(); ++x) {
                n += image.pixelColor(x, y) == QColor(255, 255, 150) ? 1 : 0;
            }
        }
    }
    return n;
}

TEST(ResultsHighlight, TheStringsOfTheChainAreMarkedWhereTheMatchRuleFindsThem) {
    kvtest::WindowRig w;
    w.open();
    // "é€" are wide characters before the match at the end of the line.
    const std::string data = w.dir.write("d.txt",
                                         "xx AB yy cd zz\r\n\xC3\xA9\xE2\x82\xAC"
                                         "ab\r\nno match\r\n");
    w.form->FilesLst().append("File=" + data);
    w.form->resize(600, 400);
    w.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->SearchStrEdt()->setText("ab");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    kv::qt::ResultsView* v = w.form->DisplayMmo();
    ASSERT_EQ(v->lineCount(), 2);
    const qint64 second = v->line(0).size() + 1;
    EXPECT_GT(highlighted(v, 3, 5), 0);                    // "AB"
    EXPECT_EQ(highlighted(v, 0, 3), 0);                    // "xx "
    EXPECT_EQ(highlighted(v, 9, 11), 0);                   // "cd": not searched yet
    EXPECT_GT(highlighted(v, second + 2, second + 4), 0);  // "ab" after "é€"
    EXPECT_EQ(highlighted(v, second, second + 2), 0);

    // A refine: both strings are marked.
    w.form->SearchStrEdt()->setText("CD");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    ASSERT_EQ(v->lineCount(), 1);
    EXPECT_GT(highlighted(v, 3, 5), 0);
    EXPECT_GT(highlighted(v, 9, 11), 0);

    // Location lines of the file info view are not marked; text lines are.
    w.form->FileInfoCBx()->setChecked(true);
    kv::qt::ResultsView* info = w.form->Displaymmo2();
    QCoreApplication::processEvents();
    const qint64 text = info->line(0).size() + 1;
    EXPECT_EQ(highlighted(info, 0, info->line(0).size()), 0);
    EXPECT_GT(highlighted(info, text + 3, text + 5), 0);
}

TEST(ResultsHighlight, DecodedAndLegacyTextIsFoundShownAndMarkedAsItReads) {
    kvtest::WindowRig w;
    w.open();
    // "café" as windows-1252, as UTF-16 and inside a gzip file.
    const std::string legacy = w.dir.write("legacy.txt", "x\r\nun caf\xE9 noir\r\n");
    const std::string u16 = w.dir.write("u16.txt", kvtest::utf16(u"un caf\u00E9 au lait", false));
    const std::string gz = w.dir.write(
        "log.gz", kvtest::compressed("a\nb\nun caf\xC3\xA9 gz\n", kvtest::Format::Gzip));
    for (const std::string& f : {legacy, u16, gz}) {
        w.form->FilesLst().append("File=" + f);
    }
    w.form->resize(600, 400);
    w.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->SearchStrEdt()->setText(QString::fromUtf8("CAFé"));
    w.form->Start_Search();
    QCoreApplication::processEvents();
    kv::qt::ResultsView* v = w.form->DisplayMmo();
    ASSERT_EQ(v->lineCount(), 3);
    EXPECT_EQ(v->line(0), QString::fromUtf8("un café noir"));
    EXPECT_EQ(v->line(1), QString::fromUtf8("un café au lait"));
    EXPECT_EQ(v->line(2), QString::fromUtf8("un café gz"));
    qint64 at = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(highlighted(v, at, at + 3), 0) << i;      // "un "
        EXPECT_GT(highlighted(v, at + 3, at + 7), 0) << i;  // "café", both forms
        EXPECT_EQ(highlighted(v, at + 7, at + 9), 0) << i;
        at += v->line(i).size() + 1;
    }
    w.form->FileInfoCBx()->setChecked(true);
    QCoreApplication::processEvents();
    kv::qt::ResultsView* info = w.form->Displaymmo2();
    EXPECT_EQ(info->line(0).toStdString(), "2:" + legacy);
    EXPECT_EQ(info->line(2).toStdString(), "1:" + u16);
    EXPECT_EQ(info->line(4).toStdString(), "3:" + gz);
    EXPECT_NE(w.form->Summarypnl()->text().toStdString().find(
                  "; 1 file decoded from UTF-16, 1 decompressed"),
              std::string::npos)
        << w.form->Summarypnl()->text().toStdString();
}

TEST(ResultsHighlight, TheSearchKeysOfTheSettingsFileTurnDecodingOff) {
    struct Case {
        const char* settings;
        std::size_t found;
    };
    const std::vector<Case> cases = {
        {"", 2},
        {"[Search]\r\nDecompress=0\r\nLegacyEncoding=\r\n", 0},
        {"[search]\r\nLegacyEncoding=ISO-8859-15\r\n", 2},  // é is E9 there too
        {"[Search]\r\nLegacyEncoding=KOI8-R\r\n", 1},
    };
    for (const Case& c : cases) {
        kvtest::WindowRig w;
        w.dir.write("Kalvan.INI", c.settings);
        w.open();
        w.form->FilesLst().append("File=" + w.dir.write("legacy.txt", "caf\xE9\r\n"));
        w.form->FilesLst().append(
            "File=" +
            w.dir.write("a.gz", kvtest::compressed("caf\xC3\xA9\n", kvtest::Format::Gzip)));
        w.form->SearchStrEdt()->setText(QString::fromUtf8("café"));
        w.form->Start_Search();
        QCoreApplication::processEvents();
        EXPECT_EQ(static_cast<std::size_t>(w.form->DisplayMmo()->lineCount()), c.found)
            << c.settings;
    }
}

}  // namespace
