// The results views and the count in the main window, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TestFiles.h"
#include "WindowServices.h"
#include "app/Mainu.h"
#include "platform/qt/ResultsView.h"

namespace {

using kv::qt::ResultsView;

struct Window {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp{"TMPDIR", dir.path()};
    kvtest::ScopedEnv config{"XDG_CONFIG_HOME", dir.path()};
    kvtest::FakeMessages messages;
    kvtest::FakeYield yield;
    kv::QtServices qt;
    std::unique_ptr<kv::TForm1> form;

    Window() {
        form = std::make_unique<kv::TForm1>(
            std::vector<std::string>{},
            kvtest::windowServices(qt, {.messages = &messages, .yield = &yield}));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void search(const std::string& text) {
        form->SearchStrEdt()->setText(QString::fromStdString(text));
        form->Start_Search();
        QCoreApplication::processEvents();
    }
    template <class T>
    T* find(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
};

// Pixels of the first row of a view that are not its background.
int inkInFirstRow(ResultsView* view) {
    const QImage shot = view->viewport()->grab().toImage();
    const QColor paper = view->palette().color(QPalette::Base);
    int ink = 0;
    for (int y = 0; y < std::min(shot.height(), view->cursorRect(0).height()); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            ink += shot.pixelColor(x, y) != paper ? 1 : 0;
        }
    }
    return ink;
}

// --- a first match that comes after the views were painted empty -------------

TEST(ResultsWindow, AFirstMatchAfterTheViewsWerePaintedEmptyIsDrawn) {
    Window w;
    const std::string none = w.dir.write("none.txt", "nothing\r\nhere\r\n");
    const std::string some = w.dir.write("some.txt", "k one\r\nk two\r\n");
    w.form->FilesLst().append("File=" + none);
    w.form->FilesLst().append("File=" + some);
    ResultsView* views[] = {w.form->DisplayMmo(), w.form->Displaymmo2()};
    auto paintEmpty = [&] {
        QCoreApplication::processEvents();
        for (ResultsView* view : views) {
            ASSERT_EQ(view->lineCount(), 0);
            EXPECT_EQ(inkInFirstRow(view), 0);  // painted empty
        }
    };
    w.yield.afterLine[1] = paintEmpty;  // in the first file, which has no match
    w.search("k");
    ASSERT_EQ(w.form->NumHitsEdt()->text(), QStringLiteral("2"));
    for (ResultsView* view : views) {
        EXPECT_GT(inkInFirstRow(view), 20) << view->objectName().toStdString();
    }

    // A refine whose first kept record is not the first one looked at.
    w.yield.lines = 0;
    w.yield.afterLine.clear();
    w.yield.afterLine[1] = paintEmpty;
    w.search("two");
    ASSERT_EQ(w.form->NumHitsEdt()->text(), QStringLiteral("1"));
    ASSERT_EQ(w.form->DisplayMmo()->text(), QStringLiteral("k two"));
    for (ResultsView* view : views) {
        EXPECT_GT(inkInFirstRow(view), 20) << view->objectName().toStdString();
    }
}

// --- the count ----------------------------------------------------------------

// The columns of a widget's own picture that hold text of the given colour.
std::pair<int, int> inkColumns(QWidget* widget, const QColor& text) {
    const QImage shot = widget->grab().toImage();
    int first = shot.width();
    int last = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Anti-aliased text: anything much nearer the text colour than the paper.
            if (std::abs(c.lightness() - text.lightness()) < 96) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST(ResultsWindow, TheCountIsReadWholeAndTheBoxKeepsItsPlaceWhileItFits) {
    Window w;
    QLineEdit* box = w.form->NumHitsEdt();
    auto* label = w.find<QLabel>("Label2");
    auto* stop = w.find<QPushButton>("BitBtn5");
    auto* close = w.find<QPushButton>("BitBtn3");
    const QRect boxDesign(432, 16, 49, 24);
    ASSERT_EQ(box->geometry(), boxDesign);
    const QRect labelDesign = label->geometry();
    const QRect closeDesign = close->geometry();
    const QColor ink = box->palette().color(QPalette::Text);
    const QFont font = box->font();

    // From the empty box of a new search to ten digits, and back to a short count.
    for (const char* count : {"", "7", "12345", "100000", "675951", "1234567", "16759510",
                              "123456789", "1234567890", "4294967296", "12345"}) {
        box->setText(QString::fromLatin1(count));
        QCoreApplication::processEvents();
        const QString shown = QString::fromLatin1(count);
        if (shown.size() <= 5) {
            // Fits: the design, untouched.
            EXPECT_EQ(box->geometry(), boxDesign) << count;
            EXPECT_EQ(label->geometry(), labelDesign) << count;
            EXPECT_EQ(close->geometry(), closeDesign) << count;
            EXPECT_EQ(box->font(), font) << count;
        } else {
            // Nothing overlaps; the label stays beside the box.
            EXPECT_GT(label->x(), stop->geometry().right()) << count;
            EXPECT_EQ(box->x() - label->geometry().right(), boxDesign.x() - labelDesign.right())
                << count;
            EXPECT_LT(box->geometry().right(), close->x()) << count;
            EXPECT_LE(close->geometry().right(), box->parentWidget()->width()) << count;
            EXPECT_GE(box->font().pointSizeF(), font.pointSizeF() * 0.6) << count;
        }
        if (shown.isEmpty()) {
            continue;
        }
        // The whole count is drawn: its ink is about as wide as the text (less the
        // side bearings of the first and last digit) and inside the box.
        const auto [first, last] = inkColumns(box, ink);
        const int wide = QFontMetrics(box->font()).horizontalAdvance(shown);
        EXPECT_GE(first, 2) << count;
        EXPECT_LE(last, box->width() - 3) << count;
        EXPECT_GE(last - first + 1, wide - 6) << count;
    }
    box->clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->geometry(), boxDesign);
    EXPECT_EQ(label->geometry(), labelDesign);
    EXPECT_EQ(close->geometry(), closeDesign);
    EXPECT_EQ(box->font(), font);
}

TEST(ResultsWindow, AWiderWindowGivesALongCountItsFullFont) {
    Window w;
    QLineEdit* box = w.form->NumHitsEdt();
    w.form->resize(800, w.form->height());
    QCoreApplication::processEvents();
    box->setText(QStringLiteral("1234567890"));
    QCoreApplication::processEvents();
    EXPECT_EQ(box->font(), w.form->font());
    EXPECT_LT(box->geometry().right(), w.find<QPushButton>("BitBtn3")->x());
    // Narrowed again, the count goes on fitting.
    w.form->resize(591, w.form->height());
    QCoreApplication::processEvents();
    EXPECT_LE(w.find<QPushButton>("BitBtn3")->geometry().right(), box->parentWidget()->width());
    EXPECT_LT(box->font().pointSizeF(), w.form->font().pointSizeF());
}

// --- copy ---------------------------------------------------------------------

TEST(ResultsWindow, CopyWithNothingSelectedLeavesTheClipboardAlone) {
    Window w;
    const std::string data = w.dir.write("d.txt", "alpha one\r\nbeta one\r\n");
    w.form->FilesLst().append("File=" + data);
    w.search("one");
    auto* copy = w.find<QAction>("Copy1");
    for (bool fileInfo : {false, true}) {
        w.form->FileInfoCBx()->setChecked(fileInfo);
        ResultsView* view = fileInfo ? w.form->Displaymmo2() : w.form->DisplayMmo();
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        view->setCaretPosition(3);
        copy->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept")) << fileInfo;
        // Ctrl+C in the view, through the menu's shortcut.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept")) << fileInfo;
        view->select(0, 5);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), view->text().left(5)) << fileInfo;
    }
}

}  // namespace
