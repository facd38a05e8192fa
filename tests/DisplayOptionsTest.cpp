/*
 * Works the window's font, word wrap, file info and copy commands through their boxes and menu
 * items and checks the two result views after each step. Options opens a shown window on a
 * temporary folder, with a fake font dialog and, if asked, a settings file that is there before
 * the window starts. Where a test needs text, fill runs a real search that gives both views their
 * lines.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TestFiles.h"
#include "WindowRig.h"
#include "app/Mainu.h"
#include "platform/qt/QtFont.h"
#include "platform/qt/ResultsView.h"

namespace {

// Stands in for the font dialog. Without an answer it acts as cancelled and leaves the caller's
// font alone. presets keeps the font of each call before it is overwritten, so tests can see what
// the dialog started on.
struct FakeFonts : kv::IFontDialog {
    std::optional<kv::DisplayFont> answer;
    std::vector<kv::DisplayFont> presets;
    bool chooseFont(kv::DisplayFont& font) override {
        presets.push_back(font);
        if (!answer) {
            return false;
        }
        font = *answer;
        return true;
    }
};

struct Options : kvtest::WindowRig {
    FakeFonts fonts;

    explicit Options(const std::string& settings = "") {
        if (!settings.empty()) {
            // Has to come before open, as the stored font is applied at start-up. With no settings
            // given no file is made, which the test of a cancelled dialog relies on.
            dir.write("Kalvan.INI", settings);
        }
        // The window gets a pointer to the fake, so a test can set answer after the window is
        // open.
        open({}, {.fonts = &fonts});
        // Qt reports a child as visible only while its window is shown, and the file info test
        // asks isVisible.
        form->show();
    }
    void fill() {
        // All three lines hold "one", so the view without file info shows the whole file.
        const std::string data = dir.write("d.txt", "alpha one\r\nbeta one two\r\ngamma one\r\n");
        form->FilesLst().append("File=" + data);
        form->SearchStrEdt()->setText("one");
        form->Start_Search();
    }
    std::string settingsFile() { return kvtest::readFile(dir.file("Kalvan.INI")); }
};

TEST(DisplayOptions, TheStoredFontIsOnBothViewsAtStartUp) {
    Options o("[Font]\r\ncolor=255\r\nsize=15\r\nName=DejaVu Serif\r\nbold=1\r\nStrikeOut=1\r\n");
    for (kv::qt::ResultsView* view : {o.form->DisplayMmo(), o.form->Displaymmo2()}) {
        EXPECT_EQ(view->font().family().toStdString(), "DejaVu Serif");
        EXPECT_EQ(view->font().pointSize(), 15);
        EXPECT_TRUE(view->font().bold());
        EXPECT_FALSE(view->font().italic());
        EXPECT_TRUE(view->font().strikeOut());
        // The low byte of the stored colour is red: 255 is pure red, not blue.
        EXPECT_EQ(view->textColor(), QColor(255, 0, 0));
    }
}

TEST(DisplayOptions, WithoutSettingsTheViewsUseSystemTenPointsInWindowText) {
    Options o;
    EXPECT_EQ(o.form->displayFont(), kv::DisplayFont{});
    kv::qt::ResultsView* view = o.form->DisplayMmo();
    EXPECT_EQ(view->font().pointSize(), 10);
    EXPECT_FALSE(view->font().bold());
    EXPECT_EQ(view->textColor(), o.form->palette().color(QPalette::Text));
}

TEST(DisplayOptions, AChosenFontIsAppliedAndStoredAndCancelWritesNothing) {
    Options o;
    o.item("Fonts1")->trigger();  // cancelled
    // Cancel may not even create the file.
    EXPECT_FALSE(kvtest::exists(o.dir.file("Kalvan.INI")));
    EXPECT_EQ(o.fonts.presets.at(0), kv::DisplayFont{});

    o.fonts.answer = kv::DisplayFont{"DejaVu Sans Mono", 13, 0x0000FF, true, false, true, false};
    o.item("Fonts1")->trigger();
    for (kv::qt::ResultsView* view : {o.form->DisplayMmo(), o.form->Displaymmo2()}) {
        EXPECT_EQ(view->font().family().toStdString(), "DejaVu Sans Mono");
        EXPECT_EQ(view->font().pointSize(), 13);
        EXPECT_TRUE(view->font().bold());
        EXPECT_TRUE(view->font().underline());
        EXPECT_EQ(view->textColor(), QColor(255, 0, 0));
    }
    // The colour given as 0x0000FF is stored in decimal, as 255.
    EXPECT_EQ(o.settingsFile(),
              "[Font]\r\ncolor=255\r\nsize=13\r\nName=DejaVu Sans Mono\r\nbold=1\r\nItalic=0\r\n"
              "Underline=1\r\nStrikeOut=0\r\n");
    o.item("Fonts1")->trigger();  // the dialog starts on the current font
    // Index 0 is the cancelled call and 1 the one that chose the font, so 2 is the first call that
    // starts on the chosen font.
    EXPECT_EQ(o.fonts.presets.at(2), *o.fonts.answer);
}

TEST(DisplayOptions, WordWrapFromBoxOrMenuKeepsTextCaretsAndCheckMarksInStep) {
    Options o;
    o.fill();
    const QString text1 = o.form->DisplayMmo()->text();
    const QString text2 = o.form->Displaymmo2()->text();
    // Positions 12 to 15 lie inside the second line, which starts at 10. After a switch the caret
    // must stand at 12, the start of the selection, and the selection is gone.
    o.form->DisplayMmo()->select(12, 15);
    o.form->Displaymmo2()->setCaretPosition(7);

    // The second value is the state after the step. Box and menu take turns, so each has to carry
    // on from the state the other left.
    const std::vector<std::pair<const char*, bool>> steps = {
        {"box", true}, {"menu", false}, {"menu", true}, {"box", false}};
    for (const auto& [how, on] : steps) {
        if (std::string(how) == "box") {
            o.form->WordWrapCBx()->click();
        } else {
            o.item("Wordwrap1")->trigger();
        }
        EXPECT_EQ(o.form->WordWrapCBx()->isChecked(), on) << how;
        EXPECT_EQ(o.item("Wordwrap1")->isChecked(), on) << how;
        for (kv::qt::ResultsView* view : {o.form->DisplayMmo(), o.form->Displaymmo2()}) {
            EXPECT_EQ(view->wordWrap(), on);
            // Wrapped lines need no sideways scrolling, so the horizontal bar goes while wrapping
            // is on; the vertical one stays.
            EXPECT_EQ(view->horizontalScrollBarPolicy(),
                      on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
            EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        }
        EXPECT_EQ(o.form->DisplayMmo()->caretPosition(), 12) << how;
        EXPECT_FALSE(o.form->DisplayMmo()->hasSelection());
        EXPECT_EQ(o.form->Displaymmo2()->caretPosition(), 7) << how;
        EXPECT_EQ(o.form->DisplayMmo()->text(), text1);
        EXPECT_EQ(o.form->Displaymmo2()->text(), text2);
    }
}

TEST(DisplayOptions, FileInfoShowsExactlyOneViewWithTheCheckMarkInStep) {
    Options o;
    o.fill();
    const std::vector<std::pair<const char*, bool>> steps = {
        {"box", true}, {"box", false}, {"menu", true}, {"menu", false}};
    for (const auto& [how, on] : steps) {
        if (std::string(how) == "box") {
            o.form->FileInfoCBx()->click();
        } else {
            o.item("fileInfo1")->trigger();
        }
        EXPECT_EQ(o.form->FileInfoCBx()->isChecked(), on) << how;
        EXPECT_EQ(o.item("fileInfo1")->isChecked(), on) << how;
        // The two views take turns: Displaymmo2 is visible with the mark set, DisplayMmo without
        // it.
        EXPECT_EQ(o.form->Displaymmo2()->isVisible(), on) << how;
        EXPECT_EQ(o.form->DisplayMmo()->isVisible(), !on) << how;
    }
}

TEST(DisplayOptions, CopyTakesTheSelectionOfTheVisibleView) {
    Options o;
    o.fill();
    auto select = [](kv::qt::ResultsView* view, int from, int to) { view->select(from, to); };
    // A line break counts as one position in the view: 9 for "alpha one", 1 for the break and 4
    // for "beta" make 14.
    select(o.form->DisplayMmo(), 0, 14);  // "alpha one\nbeta"
    select(o.form->Displaymmo2(), 0, 1);  // "1"
    o.item("Copy1")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "alpha one\nbeta");
    // Brings Displaymmo2 to the front. Both views have a selection throughout, so the clipboard
    // tells which one Copy1 took.
    o.form->FileInfoCBx()->click();
    o.item("Copy1")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "1");
}

}  // namespace
