// The match options in the window: the toggles in the search box, their
// Search menu items and keys, the settings file, Start Excluding on
// Shift+Enter, the step, the summary and the highlight.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "WindowRig.h"
#include "settings/IniFile.h"

namespace {

using Lines = std::vector<std::string>;

struct MatchWindow : kvtest::WindowRig {
    std::string data;
    MatchWindow() {
        yield.beforeCommand = [] { QCoreApplication::processEvents(); };
        data = dir.write("log.txt",
                         "debug: up\r\nerror: disk\r\nERROR net\r\nwarn debugger\r\n"
                         "error debug\r\nterror\r\n");
        start();
    }
    void start() {
        open();
        form->FilesLst().append("File=" + data);
        form->resize(600, 400);
        form->show();
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void type(const char* text) {
        form->SearchStrEdt()->setText(text);
        form->SearchStrEdt()->setFocus();
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(form->SearchStrEdt(), static_cast<Qt::Key>(k), mods);
        QCoreApplication::processEvents();
    }
    std::string step() const { return form->Steppnl()->text().toStdString(); }
    std::string summary() const { return form->Summarypnl()->text().toStdString(); }
};

TEST(MatchOptionsWindow, TogglesMenuItemsAndKeysShowAndSetTheSameOptions) {
    MatchWindow w;
    struct Item {
        const char* name;
        const char* caption;
        Qt::Key key;
    };
    const Item items[] = {{"matchCase", "Match &Case", Qt::Key_C},
                          {"wholeWords", "&Whole Words", Qt::Key_W},
                          {"regularExpression", "&Regular Expression", Qt::Key_R}};
    // The box keeps its place and size; the toggles lie inside its right end.
    const QRect box = w.form->SearchStrEdt()->geometry();
    EXPECT_EQ(box, QRect(216, 8, 145, 24));
    EXPECT_GE(w.form->SearchStrEdt()->textMargins().right(), 3 * 18);
    for (int i = 0; i < 3; ++i) {
        const Item& it = items[i];
        QAction* a = w.item(it.name);
        ASSERT_NE(a, nullptr) << it.name;
        EXPECT_EQ(a->text().toStdString(), it.caption);
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());  // all off: the plain rule
        EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | it.key));
        QToolButton* t = w.form->matchToggle(i);
        EXPECT_TRUE(t->isVisible());
        EXPECT_TRUE(w.form->SearchStrEdt()->rect().contains(t->geometry())) << it.name;
        EXPECT_FALSE(t->toolTip().isEmpty());
        EXPECT_NE(t->toolTip().indexOf(QStringLiteral("Ctrl+Alt+")), -1);
        // Each way of setting it shows in the other two.
        QTest::mouseClick(t, Qt::LeftButton);
        EXPECT_TRUE(a->isChecked()) << it.name;
        w.key(it.key, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_FALSE(t->isChecked()) << it.name;
        a->trigger();
        EXPECT_TRUE(t->isChecked()) << it.name;
    }
    EXPECT_EQ(w.form->matchOptions(),
              (kv::MatchOptions{.matchCase = true, .wholeWords = true, .regex = true}));
    // The designed accelerators keep their commands: Alt+C is still Close's.
    EXPECT_EQ(w.button("BitBtn3")->text().toStdString(), "&Close");

    // Kept in [Search] of the settings file, and restored at the next start.
    w.item("wholeWords")->trigger();
    EXPECT_EQ(kv::IniFile().readString("Search", "MatchCase", ""), "1");
    EXPECT_EQ(kv::IniFile().readString("Search", "WholeWords", ""), "0");
    EXPECT_EQ(kv::IniFile().readString("Search", "RegularExpression", ""), "1");
    w.start();
    EXPECT_EQ(w.form->matchOptions(), (kv::MatchOptions{.matchCase = true, .regex = true}));
    EXPECT_TRUE(w.form->matchToggle(0)->isChecked());
    EXPECT_FALSE(w.form->matchToggle(1)->isChecked());
    EXPECT_TRUE(w.item("regularExpression")->isChecked());
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MatchOptionsWindow, EnterSearchesWithTheOptionsAndShiftEnterExcludes) {
    MatchWindow w;
    // Shift+Enter with nothing to refine says so.
    w.type("debug");
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_NE(w.messages.shown[0].find("There are no results to refine"), std::string::npos);
    w.messages.shown.clear();
    // Only in the search box: in a results view Shift+Enter refines nothing.
    w.form->DisplayMmo()->setFocus();
    QTest::keyClick(w.form->DisplayMmo(), Qt::Key_Return, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    for (const std::string& m : w.messages.shown) {
        EXPECT_EQ(m.find("There are no results to refine"), std::string::npos) << m;
    }
    w.messages.shown.clear();

    w.item("matchCase")->trigger();
    w.type("error");
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.shown(), "error: disk\nerror debug\nterror");
    EXPECT_EQ(w.step(), "Step 1 of 1: searched for \"error\" (match case)");
    EXPECT_NE(w.summary().find("3 records in 1 file searched with match case ("), std::string::npos)
        << w.summary();

    w.item("matchCase")->trigger();
    w.item("wholeWords")->trigger();
    w.type("DEBUG");
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(w.shown(), "error: disk\nterror");
    EXPECT_EQ(w.step(), "Step 2 of 2: without \"DEBUG\" (whole words)");
    EXPECT_NE(w.summary().find("2 of 3 records kept, 1 excluded with whole words ("),
              std::string::npos)
        << w.summary();

    // The menu item does the same; Previous Results shows the earlier step.
    w.item("wholeWords")->trigger();
    w.item("regularExpression")->trigger();
    w.type("^t");
    w.item("startExcluding")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.shown(), "error: disk");
    EXPECT_EQ(w.step(), "Step 3 of 3: without \"^t\" (regular expression)");
    w.key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(w.step(), "Step 2 of 3: without \"DEBUG\" (whole words)");

    // An invalid pattern: the message, and the results stay.
    w.type("err(or");
    w.key(Qt::Key_Return);
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0],
              "information: The pattern \"err(or\" is not valid: a ( without its ) at character "
              "4. Nothing was searched.");
    EXPECT_EQ(w.shown(), "error: disk\nterror");
    EXPECT_EQ(w.step(), "Step 2 of 3: without \"DEBUG\" (whole words)");
}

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

TEST(MatchOptionsWindow, TheHighlightFollowsEachStepsOptionsAndSkipsWhatWasExcluded) {
    MatchWindow w;
    w.data = w.dir.write("w.txt", "id idx user_id id\r\nERR err 42ms\r\n");
    w.form->FilesLst().clear();
    w.form->FilesLst().append("File=" + w.data);
    w.item("wholeWords")->trigger();
    w.type("id");
    w.key(Qt::Key_Return);
    kv::qt::ResultsView* v = w.form->DisplayMmo();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.shown(), "id idx user_id id");
    EXPECT_GT(highlighted(v, 0, 2), 0);    // "id"
    EXPECT_EQ(highlighted(v, 3, 6), 0);    // "idx"
    EXPECT_EQ(highlighted(v, 12, 14), 0);  // the "id" of "user_id"
    EXPECT_GT(highlighted(v, 15, 17), 0);  // the last "id"

    w.form->New_Search();
    w.item("wholeWords")->trigger();
    w.item("matchCase")->trigger();
    w.item("regularExpression")->trigger();
    w.type("[0-9]+ms|err");
    w.key(Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.shown(), "ERR err 42ms");
    EXPECT_EQ(highlighted(v, 0, 3), 0);  // "ERR": not in this case
    EXPECT_GT(highlighted(v, 4, 7), 0);
    EXPECT_GT(highlighted(v, 8, 12), 0);
    // An excluding step adds nothing to mark, by its own options too ("Err"
    // in that case is in no record kept); the strings kept stay marked.
    w.item("wholeWords")->trigger();
    w.item("regularExpression")->trigger();
    w.type("Err");
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.shown(), "ERR err 42ms");
    EXPECT_GT(highlighted(v, 4, 7), 0);
    EXPECT_EQ(highlighted(v, 0, 3), 0);
}

}  // namespace
