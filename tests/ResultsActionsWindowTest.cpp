// Acting on the results in the window: Enter and a double-click open the
// record at its line in the editor, the context menu, the summary.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <filesystem>
#include <functional>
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

// The name of the file, not the text the view shows for it: a byte that is
// not UTF-8 reaches the editor as it is.
TEST(ResultsActions, AFileNameThatIsNotUtf8OpensAsItIsNamed) {
    kvtest::WindowRig w;
    FakeProcesses processes;
    const std::string data = w.dir.write("caf\xE9.txt", "one\nhit two\n");
    w.open({}, {.processes = &processes});
    w.form->FilesLst().append("File=" + data);
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    for (const bool info : {false, true}) {
        w.form->FileInfoCBx()->setChecked(info);
        kv::qt::ResultsView* view = info ? w.form->Displaymmo2() : w.form->DisplayMmo();
        view->setCaretPosition(0);
        QTest::keyClick(view, Qt::Key_Return);
    }
    ASSERT_EQ(processes.started.size(), 2u);
    for (const Words& words : processes.started) {
        EXPECT_EQ(words, (Words{"gedit", "+2", data}));
    }
}

// Without an editor the desktop is handed the file's name, and its folder's,
// as the bytes they are.
TEST(ResultsActions, AFileNameThatIsNotUtf8OpensAsItIsNamedWithoutAnEditor) {
    kvtest::WindowRig w;
    FakeLinks links;
    const std::string data = w.dir.write("caf\xE9.txt", "hit one\n");
    w.open({}, {.links = &links});
    kv::IniFile().writeString("Editor", "Command", "");
    w.form->FilesLst().append("File=" + data);
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    w.form->openRecordAt(w.form->DisplayMmo(), 0);
    std::unique_ptr<QMenu> menu = w.form->resultsMenu(w.form->DisplayMmo(), 0);
    QAction* folder = menu->findChild<QAction*>("OpenFolderItem");
    ASSERT_NE(folder, nullptr);
    folder->trigger();
    EXPECT_EQ(links.opened, (Words{data, w.dir.path()}));
}

// The window reads and writes the settings file it is given, and no other.
TEST(ResultsActions, TheEditorComesFromTheSettingsFileTheWindowIsGiven) {
    kvtest::WindowRig w;
    FakeProcesses processes;
    processes.programs.insert("mousepad");
    const std::string other = w.dir.write("other.ini", "[Editor]\nCommand=mousepad %f\n");
    const std::string data = w.dir.write("data.txt", "hit one\n");
    w.open({}, {.processes = &processes,
                .settings = [other] { return std::make_unique<kv::IniFile>(other); }});
    w.form->FilesLst().append("File=" + data);
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    QTest::keyClick(w.form->DisplayMmo(), Qt::Key_Return);
    ASSERT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.started[0], (Words{"mousepad", data}));
    // The match options go there too; the user's file is never made.
    QAction* wholeWords = w.form->findChild<QAction*>("wholeWords");
    ASSERT_NE(wholeWords, nullptr);
    wholeWords->trigger();
    EXPECT_NE(kv::IniFile(other).readString("Search", "WholeWords", "none"), "none");
    EXPECT_FALSE(std::filesystem::exists(kv::settingsFilePath()));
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

// The Editor dialog says what a command without %f does, and a record
// opened through such a command names its file.
TEST(ResultsActions, TheEditorDialogSaysAFileIsAddedToACommandWithoutIt) {
    ResultsWindow w;
    QString label;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        label = dialog->labelText();
        dialog->setTextValue("mousepad");
        dialog->accept();
    });
    w.form->chooseEditor();
    EXPECT_TRUE(label.contains("without %f the file is added at the end")) << label.toStdString();
    w.form->openRecordAt(w.form->DisplayMmo(), 0);
    ASSERT_EQ(w.processes.started.size(), 1u);
    EXPECT_EQ(w.processes.started[0], (Words{"mousepad", w.data}));
}

// From the keyboard the context menu opens at the caret, for the record
// the caret is on: Shift+F10 and the Menu key alike.
TEST(ResultsActions, TheKeyboardOpensTheContextMenuAtTheCaret) {
    const std::vector<std::pair<const char*, std::function<void(kv::qt::ResultsView*)>>> keys = {
        {"Shift+F10",
         [](kv::qt::ResultsView* v) { QTest::keyClick(v, Qt::Key_F10, Qt::ShiftModifier); }},
        {"Menu key",
         [](kv::qt::ResultsView* v) {
             // As the window system sends it: at the middle of the view.
             const QPoint middle = v->rect().center();
             QContextMenuEvent e(QContextMenuEvent::Keyboard, middle, v->mapToGlobal(middle));
             QApplication::sendEvent(v, &e);
         }},
    };
    for (const auto& [key, press] : keys) {
        const std::string how = key;  // a lambda cannot take a structured binding
        ResultsWindow w;
        w.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
        kv::qt::ResultsView* text = w.form->DisplayMmo();
        const qint64 caret = text->line(0).size() + 1 + 3;  // in "hit four"
        text->setCaretPosition(caret);
        text->setFocus();
        QCoreApplication::processEvents();
        const QPoint expected =
            text->viewport()->mapToGlobal(text->cursorRect(caret).bottomLeft() + QPoint(0, 1));
        QPoint shownAt(-1, -1);
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << how;
            shownAt = menu->pos();
            menu->findChild<QAction*>("OpenAtLineItem")->trigger();
            menu->close();
        });
        press(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownAt, expected) << how;
        ASSERT_EQ(w.processes.started.size(), 1u) << how;
        EXPECT_EQ(w.processes.started[0][1], "+4") << how;
    }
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

// The summary is always that of the set shown: none while a set is made or
// after New Search; for a set opened from a file, how many were opened.
TEST(ResultsSummary, DescribesTheSetShownAndNothingElse) {
    ResultsWindow w;
    auto summary = [&] {
        QCoreApplication::processEvents();
        return w.form->Summarypnl()->text().toStdString();
    };
    const std::string search = summary();
    ASSERT_EQ(search.rfind("2 records in 1 file searched (", 0), 0u) << search;

    std::string during = "unset";
    w.yield.afterLine[w.yield.lines + 1] = [&] { during = summary(); };
    w.form->SearchStrEdt()->setText("four");
    w.form->Start_Search();
    EXPECT_EQ(during, "");
    const std::string refine = summary();
    EXPECT_EQ(refine.rfind("1 of 2 records kept (", 0), 0u) << refine;

    w.item("previousResults")->trigger();
    EXPECT_EQ(summary(), search);
    w.item("nextResults")->trigger();
    EXPECT_EQ(summary(), refine);

    w.form->New_Search();
    EXPECT_EQ(summary(), "");

    // Opened: the old search's summary, and its failures, are gone.
    w.form->FilesLst().append("File=" + w.dir.file("gone.txt"));
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    ASSERT_NE(summary().find("could not be opened"), std::string::npos);
    const std::string saved = w.dir.file("saved.txt");
    w.form->engine().SaveResults(saved, true);
    std::string whileOpening = "unset";
    w.dialogs.answers = {saved};
    w.dialogs.onRun = [&] { whileOpening = summary(); };
    w.item("openResults")->trigger();
    EXPECT_EQ(whileOpening, "");
    EXPECT_EQ(summary().rfind("2 records opened (", 0), 0u) << summary();
    EXPECT_EQ(w.shown(), "hit two\nhit four");
    w.messages.shown.clear();
    w.form->SummaryClick();
    EXPECT_TRUE(w.messages.shown.empty());
}

// Seconds as the summary gives them: "(..., 0.01 s)".
double summarySeconds(const std::string& text) {
    const std::size_t end = text.find(" s)");
    const std::size_t begin = text.rfind(' ', end - 1);
    return std::stod(text.substr(begin + 1, end - begin - 1));
}

TEST(ResultsSummary, SaysWhenStopEndedTheSearchAndLeavesOutTheTimeInItsBoxes) {
    ResultsWindow w;
    w.form->New_Search();
    w.yield.afterLine[w.yield.lines + 2] = [&] { w.form->Stop_Search(); };
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    const std::string stopped = w.form->Summarypnl()->text().toStdString();
    EXPECT_EQ(stopped.rfind("stopped after 1 record in 1 file searched (", 0), 0u) << stopped;

    // A refine stopped says so too.
    w.yield.afterLine[w.yield.lines + 1] = [&] { w.form->Stop_Search(); };
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    const std::string refine = w.form->Summarypnl()->text().toStdString();
    EXPECT_EQ(refine.rfind("stopped after 1 of 1 record kept (", 0), 0u) << refine;

    // A second in the box that names a missing file is no search time.
    w.form->New_Search();
    w.form->FilesLst().append("File=" + w.dir.file("gone.txt"));
    w.messages.whileShown = [] { QTest::qSleep(1000); };
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    const std::string text = w.form->Summarypnl()->text().toStdString();
    ASSERT_NE(text.find("; 1 file could not be opened"), std::string::npos) << text;
    EXPECT_LT(summarySeconds(text), 0.5) << text;
}

// At the designed width the end of the summary, the files that could not
// be opened, stays in sight; the whole text is in the tooltip.
TEST(ResultsSummary, KeepsItsEndInSightAtTheDesignedWidth) {
    ResultsWindow w;
    w.form->FilesLst().append("File=" + w.dir.file("gone.txt"));
    w.form->FilesLst().append("File=" + w.dir.file("gone too.txt"));
    w.form->New_Search();
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    w.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    ASSERT_EQ(w.form->width(), 591);
    QCoreApplication::processEvents();
    QLabel* label = w.form->Summarypnl();
    const QString text = label->text();
    ASSERT_TRUE(text.endsWith("; 2 files could not be opened")) << text.toStdString();
    const QRect inWindow(label->mapTo(w.form.get(), QPoint(0, 0)), label->size());
    EXPECT_LE(inWindow.right(), w.form->width() - 1);
    // Drawn: the last word of the text is at the label's right end.
    const QImage drawn = label->grab().toImage();
    const QRect room = label->contentsRect();
    const int endWidth = label->fontMetrics().horizontalAdvance(QStringLiteral(" opened"));
    auto ink = [&](int from, int to) {
        int n = 0;
        for (int x = from; x < to; ++x) {
            for (int y = room.top(); y <= room.bottom(); ++y) {
                n += qGray(drawn.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return n;
    };
    // Too long for its room: the middle goes, the end is drawn at the right.
    ASSERT_GT(label->fontMetrics().horizontalAdvance(text), room.width());
    EXPECT_GT(ink(room.right() - endWidth, room.right() + 1), 0);
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &tip);
    EXPECT_TRUE(QToolTip::text().startsWith(text)) << QToolTip::text().toStdString();
    QToolTip::hideText();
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

    // Back to the search's set: only its string; forward again: both.
    w.form->previousResults();
    QCoreApplication::processEvents();
    ASSERT_EQ(v->lineCount(), 2);
    EXPECT_GT(highlighted(v, 3, 5), 0);
    EXPECT_EQ(highlighted(v, 9, 11), 0);
    w.form->nextResults();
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

// New Search while a search runs: what the search still finds is its own,
// marked with its string, and its set keeps that string as its step.
TEST(ResultsHighlight, ASearchGoingOnAfterNewSearchKeepsItsString) {
    kvtest::WindowRig w;
    w.open();
    const std::string data = w.dir.write("d.txt", "ab one\r\nxx\r\nab two\r\nab three\r\n");
    w.form->FilesLst().append("File=" + data);
    w.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    int markedDuring = -1;
    std::string stepDuring;
    w.yield.afterLine[2] = [&] { w.form->New_Search(); };
    w.yield.afterLine[3] = [&] {
        QCoreApplication::processEvents();
        markedDuring = highlighted(w.form->DisplayMmo(), 0, 2);  // "ab" of "ab two"
        stepDuring = w.form->Steppnl()->text().toStdString();
    };
    w.form->SearchStrEdt()->setText("ab");
    w.form->Start_Search();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.form->DisplayMmo()->text().toStdString(), "ab two\nab three");
    EXPECT_GT(markedDuring, 0);
    EXPECT_EQ(stepDuring, "Step 1 of 1: searched for \"ab\"");
    EXPECT_GT(highlighted(w.form->DisplayMmo(), 0, 2), 0);

    // Refined, then back: the set has its step and its marks.
    w.form->SearchStrEdt()->setText("three");
    w.form->Start_Search();
    ASSERT_EQ(w.form->Steppnl()->text().toStdString(), "Step 2 of 2: refined by \"three\"");
    w.form->previousResults();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.form->Steppnl()->text().toStdString(), "Step 1 of 2: searched for \"ab\"");
    EXPECT_EQ(w.form->DisplayMmo()->text().toStdString(), "ab one\nab two\nab three");
    EXPECT_GT(highlighted(w.form->DisplayMmo(), 0, 2), 0);
    EXPECT_NE(w.form->Summarypnl()->text().toStdString().find("3 records in 1 file"),
              std::string::npos)
        << w.form->Summarypnl()->text().toStdString();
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
