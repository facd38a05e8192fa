// The preview pane in the window: hidden until Options, Preview shows it,
// kept so; it follows the caret of either view, marks the record's line,
// highlights the search strings, tells of changed and unreadable files, and
// opens the editor at the line shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "CompressedFixtures.h"
#include "WindowRig.h"
#include "platform/qt/PreviewPane.h"
#include "platform/qt/ResultsView.h"
#include "settings/IniFile.h"

namespace {

using Words = std::vector<std::string>;
using kv::qt::PreviewPane;

// Records the words of each command instead of running it. Only "gedit" is reported as being on
// the path, which makes the editor and its arguments predictable: "gedit", "+5" and the file.
struct FakeProcesses : kv::IProcessStarter {
    std::vector<Words> started;
    bool startDetached(const Words& words) override {
        started.push_back(words);
        return true;
    }
    bool onPath(std::string_view p) override { return p == "gedit"; }
};

// Thirty lines, "hit" on lines 5 and 20.
std::string thirtyLines() {
    std::string s;
    for (int i = 1; i <= 30; ++i) {
        s += (i == 5 || i == 20 ? "a hit on " : "plain ") + std::to_string(i) + "\r\n";
    }
    return s;
}

struct PreviewWindow : kvtest::WindowRig {
    FakeProcesses processes;
    std::string data;
    PreviewWindow() {
        data = dir.write("data.txt", thirtyLines());
        start();
    }
    // Also called again after the form was closed, to act as a restart: it opens a new window,
    // which takes up the stored settings, and repeats the search.
    void start() {
        open({}, {.processes = &processes});
        form->resize(700, 600);
        form->show();
        form->FilesLst().append("File=" + data);
        form->SearchStrEdt()->setText("hit");
        form->Start_Search();
        QCoreApplication::processEvents();
    }
    PreviewPane* pane() const { return form->PreviewPane(); }
    // Until the pane has read what it was asked for.
    bool settled() const {
        // The pane reads in the background, so this polls for up to 2000 * 5 ms, about ten
        // seconds. qWait keeps the event loop running, without which the result could not be
        // delivered. A false return means the read never finished, so callers assert on it before
        // looking at the pane.
        for (int i = 0; i < 2000 && pane()->reading(); ++i) {
            QTest::qWait(5);
        }
        QCoreApplication::processEvents();
        return !pane()->reading();
    }
    std::vector<std::int64_t> numbers() const {
        std::vector<std::int64_t> n;
        for (const kv::ContextLine& l : pane()->shown().lines) {
            n.push_back(l.number);
        }
        return n;
    }
};

// Both ends are included: range(1, 3) is 1, 2, 3.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i <= to; ++i) {
        v.push_back(i);
    }
    return v;
}

TEST(PreviewWindow, HiddenUntilAskedForAndKeptInItsOwnSection) {
    PreviewWindow w;
    QAction* item = w.item("previewPane");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(w.pane()->isVisible());
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(w.pane()->path().empty());  // nothing read while hidden

    item->trigger();
    EXPECT_TRUE(w.pane()->isVisible());
    EXPECT_TRUE(item->isChecked());
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 5);
    // The shown state is stored as soon as the item is triggered, while the height is checked only
    // after the window has closed.
    EXPECT_EQ(kv::IniFile().readString("Preview", "Shown", ""), "1");

    // Its height too, when the window closes; a restart shows it so.
    auto* splitter = w.form->findChild<QSplitter*>("PreviewSplitter");
    ASSERT_NE(splitter, nullptr);
    // The two sizes add up to the space the splitter already has, so it need not rescale them. The
    // height is then read back from the pane instead of being taken as 230, since the splitter may
    // still adjust it.
    const int total = splitter->sizes()[0] + splitter->sizes()[1];
    splitter->setSizes({total - 230, 230});
    const int height = w.pane()->height();
    w.form->close();
    EXPECT_EQ(kv::IniFile().readString("Preview", "Height", ""), std::to_string(height));
    w.start();
    EXPECT_TRUE(w.pane()->isVisible());
    EXPECT_TRUE(w.item("previewPane")->isChecked());
    EXPECT_EQ(w.pane()->height(), height);

    // Hidden again and restarted: the stored "0" must be honoured just as the "1" was.
    w.item("previewPane")->trigger();
    EXPECT_FALSE(w.pane()->isVisible());
    w.form->close();
    w.start();
    EXPECT_FALSE(w.pane()->isVisible());
    EXPECT_EQ(kv::IniFile().readString("Preview", "Shown", ""), "0");
}

TEST(PreviewWindow, FollowsTheCaretOfBothViewsByKeyboardAndMouse) {
    PreviewWindow w;
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    // The number of lines on each side of the record depends on the pane's size and font, so the
    // expected ranges are computed from it.
    const int around = w.pane()->linesEachWay();
    EXPECT_GE(around, 3);
    EXPECT_EQ(w.numbers(), range(1, 5 + around));
    EXPECT_EQ(w.pane()->shown().lines.at(w.pane()->shown().recordIndex).text, "a hit on 5");

    kv::qt::ResultsView* text = w.form->DisplayMmo();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Down);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 20);
    // The lines after the record stop at the end of the file: with 12 each way this is 8 to 30,
    // with 6 it is 14 to 26.
    EXPECT_EQ(w.numbers(), range(20 - around, std::min<std::int64_t>(30, 20 + around)));

    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(10, 5));  // the first line
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 5);

    // The view with file info: two lines a record.
    w.form->FileInfoCBx()->setChecked(true);
    kv::qt::ResultsView* info = w.form->Displaymmo2();
    // The end of the text still counts as part of the last record.
    info->setCaretPosition(info->textLength());
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 20);
    info->setFocus();
    QTest::keyClick(info, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 5);

    // Another set, by a refine and back: the record at the caret of each.
    w.form->FileInfoCBx()->setChecked(false);
    w.form->SearchStrEdt()->setText("on 20");
    w.form->Start_Search();
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 20);
    w.form->previousResults();
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 5);

    // A new search with the pane shown: its first record at once.
    w.form->New_Search();
    w.form->SearchStrEdt()->setText("plain 3");
    w.form->Start_Search();
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->line(), 3);

    // No records: the pane empties.
    w.form->New_Search();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.pane()->path().empty());
}

// The record's row, the highlight and the plain lines, by their pixels.
TEST(PreviewWindow, MarksTheRecordAndHighlightsTheSearchStrings) {
    PreviewWindow w;
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    const QImage image = w.pane()->grab().toImage();
    // Counts pixels of exactly this colour. Smoothed glyph edges blend into other colours, so the
    // checks below use lower limits and not exact numbers.
    auto count = [&](const QRect& r, QRgb colour) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                n += image.pixel(x, y) == colour ? 1 : 0;
            }
        }
        return n;
    };
    const QRgb yellow = qRgb(255, 255, 150);
    const QRgb blue = qRgb(214, 230, 255);
    const QRect record = w.pane()->lineRect(5);
    const QRect plain = w.pane()->lineRect(4);
    ASSERT_FALSE(record.isNull());
    EXPECT_GT(count(record, yellow), 20);  // "hit"
    EXPECT_GT(count(record, blue), 100);   // the rest of the row
    EXPECT_EQ(count(plain, yellow), 0);
    EXPECT_EQ(count(plain, blue), 0);

    // A refine: its string is highlighted too.
    w.form->SearchStrEdt()->setText("on 5");
    w.form->Start_Search();
    ASSERT_TRUE(w.settled());
    const QImage refined = w.pane()->grab().toImage();
    int before = 0;
    int after = 0;
    for (int x = 0; x < image.width(); ++x) {
        const int y = record.center().y();
        before += image.pixel(x, y) == yellow ? 1 : 0;
        after += refined.pixel(x, y) == yellow ? 1 : 0;
    }
    EXPECT_GT(after, before);
}

TEST(PreviewWindow, TellsOfChangedAndUnreadableFiles) {
    PreviewWindow w;
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    EXPECT_TRUE(w.pane()->note().isEmpty()) << w.pane()->note().toStdString();

    kvtest::writeTo(w.data, "a hit\r\n");
    kv::qt::ResultsView* text = w.form->DisplayMmo();
    text->setCaretPosition(text->textLength());
    ASSERT_TRUE(w.settled());
    EXPECT_TRUE(w.pane()->note().contains("has changed since the search"))
        << w.pane()->note().toStdString();

    kvtest::writeTo(w.data, thirtyLines() + "more\r\n");
    text->setCaretPosition(0);
    ASSERT_TRUE(w.settled());
    EXPECT_TRUE(w.pane()->note().contains("has changed since the search"));
    EXPECT_EQ(w.pane()->shown().status, kv::ContextResult::Status::Ok);

    ASSERT_EQ(::unlink(w.data.c_str()), 0);
    text->setCaretPosition(text->textLength());
    ASSERT_TRUE(w.settled());
    EXPECT_TRUE(w.pane()->note().contains("can not be read")) << w.pane()->note().toStdString();
    EXPECT_TRUE(w.pane()->shown().lines.empty());
}

TEST(PreviewWindow, EnterDoubleClickAndItsMenuOpenTheEditorAtTheLineShown) {
    PreviewWindow w;
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    PreviewPane* pane = w.pane();
    pane->setFocus();
    // Enter takes the record's line, 5; the double click and the menu below take the line under
    // the mouse, 7 and 3, which need not be the record.
    QTest::keyClick(pane, Qt::Key_Return);
    ASSERT_EQ(w.processes.started.size(), 1u);
    EXPECT_EQ(w.processes.started[0], (Words{"gedit", "+5", w.data}));

    QTest::mouseDClick(pane, Qt::LeftButton, {}, pane->lineRect(7).center());
    ASSERT_EQ(w.processes.started.size(), 2u);
    EXPECT_EQ(w.processes.started[1], (Words{"gedit", "+7", w.data}));

    // The menu runs its own event loop while it is open, so the sendEvent below does not return
    // until it is closed. The timer has to be set beforehand: it fires inside that loop, triggers
    // the action and closes the menu.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>("PreviewOpenAtLine")->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pane->lineRect(3).center(),
                            pane->mapToGlobal(pane->lineRect(3).center()));
    QApplication::sendEvent(pane, &event);
    ASSERT_EQ(w.processes.started.size(), 3u);
    EXPECT_EQ(w.processes.started[2], (Words{"gedit", "+3", w.data}));
}

// The lines of a UTF-16 file and of a compressed one are their text's, as
// the search read them.
TEST(PreviewWindow, ShowsDecodedFilesAsTheirText) {
    PreviewWindow w;
    const std::string u16 =
        w.dir.write("u16.txt", kvtest::utf16(u"alpha\r\nbeta hit\r\ngamma\r\n", false));
    const std::string gz = w.dir.write(
        "log.gz", kvtest::compressed("first\nsecond hit\nthird\n", kvtest::Format::Gzip));
    // The set-up has already searched data.txt, so both its results and its entry in the file list
    // are cleared first.
    w.form->New_Search();
    w.form->FilesLst().clear();
    w.form->FilesLst().append("File=" + u16);
    w.form->FilesLst().append("File=" + gz);
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    // Reads the pane anew at each call, so it serves for both files.
    auto texts = [&] {
        std::vector<std::string> t;
        for (const kv::ContextLine& l : w.pane()->shown().lines) {
            t.push_back(l.text);
        }
        return t;
    };
    EXPECT_EQ(w.pane()->path(), u16);
    EXPECT_EQ(texts(), (Words{"alpha", "beta hit", "gamma"}));
    // Decoding must not be taken for a change to the file, although the text shown differs from
    // the bytes on disk.
    EXPECT_TRUE(w.pane()->note().isEmpty()) << w.pane()->note().toStdString();

    kv::qt::ResultsView* text = w.form->DisplayMmo();
    // The last record is the hit in the second file, so this also takes the pane from one file to
    // another.
    text->setCaretPosition(text->textLength());
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.pane()->path(), gz);
    EXPECT_EQ(texts(), (Words{"first", "second hit", "third"}));
    EXPECT_TRUE(w.pane()->note().isEmpty()) << w.pane()->note().toStdString();
}

// A record's line far longer than the pane holds: the part around its first
// match is shown, highlighted and scrolled into sight; the pane scrolls
// sideways by the keyboard, the wheel and the bar, and has no bar when every
// line fits.
TEST(PreviewWindow, ALongLineShowsItsMatchAndScrollsSideways) {
    PreviewWindow w;
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    QScrollBar* bar = w.pane()->horizontalScrollBar();
    EXPECT_FALSE(bar->isVisible());  // thirty short lines

    // The match starts at offset 10005 of this line: 10000 times "x", then " the ".
    const std::string line = std::string(10000, 'x') + " the hit " + std::string(300, 'y');
    const std::string data = w.dir.write("long.txt", "before\n" + line + "\nafter\n");
    w.form->New_Search();
    w.form->FilesLst().clear();
    w.form->FilesLst().append("File=" + data);
    w.form->SearchStrEdt()->setText("hit");
    w.form->Start_Search();
    ASSERT_TRUE(w.settled());
    ASSERT_EQ(w.pane()->line(), 2);
    const kv::ContextLine& record = w.pane()->shown().lines.at(w.pane()->shown().recordIndex);
    // The pane holds only a piece of the line, starting at record.from, so this is an index into
    // the piece. Added to record.from it gives the place in the whole line, 10005.
    const std::size_t hit = record.text.find("hit");
    ASSERT_NE(hit, std::string::npos);
    EXPECT_GT(record.from, 0U);
    EXPECT_EQ(record.text, line.substr(record.from, record.text.size()));

    const QRgb yellow = qRgb(255, 255, 150);
    // Takes a new image at each call because the scroll position changes in between, and looks
    // across the full width of the pane.
    auto yellowInRecord = [&] {
        const QImage image = w.pane()->grab().toImage();
        const QRect row = w.pane()->lineRect(2);
        int n = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixel(x, y) == yellow ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(yellowInRecord(), 20);  // "hit"
    // The match is in sight when its x position lies between the pane's left edge and its width;
    // being part of the piece read is not enough.
    const std::optional<int> at = w.pane()->textX(2, hit);
    ASSERT_TRUE(at.has_value());
    EXPECT_GT(*at, 0);
    EXPECT_LT(*at, w.pane()->width());

    PreviewPane* pane = w.pane();
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(yellowInRecord(), 0);  // the match lies beyond the right edge now
    QTest::keyClick(pane, Qt::Key_Right);
    EXPECT_GT(bar->value(), 0);
    // Kept to show further down that one step to the right does not already reach the end of the
    // bar.
    const int stepped = bar->value();
    QTest::keyClick(pane, Qt::Key_Left);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(pane, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), stepped);

    // An ordinary vertical wheel turn of one notch, 120 units, with no modifier key. The bar
    // stands at its maximum after End, so only a move back to the left can be seen here.
    QWheelEvent wheel(QPointF(20, 20), pane->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane, &wheel);
    EXPECT_LT(bar->value(), bar->maximum());
}

}  // namespace

namespace {

// Keyboard only: Tab goes from either view to the pane and Shift+Tab back;
// the pane shows it has the keys.
TEST(PreviewWindow, TabReachesThePaneFromEitherView) {
    PreviewWindow w;
    w.item("previewPane")->trigger();
    ASSERT_TRUE(w.settled());
    PreviewPane* pane = w.pane();
    for (const bool info : {false, true}) {
        SCOPED_TRACE(info ? "file info" : "text");
        w.form->FileInfoCBx()->setChecked(info);
        kv::qt::ResultsView* view = info ? w.form->Displaymmo2() : w.form->DisplayMmo();
        // Keyboard focus belongs to the active window, so the form is made active before the view
        // asks for it.
        QApplication::setActiveWindow(w.form.get());
        view->setFocus();
        QCoreApplication::processEvents();
        const QImage before = pane->grab().toImage();
        // The key is sent to whichever widget has the focus, as a real key press would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), pane);
        EXPECT_NE(pane->grab().toImage(), before);  // the focus frame
        // Qt reports Shift+Tab as the key Backtab. The focus must return to the view it came from,
        // which differs between the two rounds.
        QTest::keyClick(pane, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), view);
    }
}

}  // namespace
