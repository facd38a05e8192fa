/*
 * Checks a read-only view of text lines through its public calls and through real Qt events: what
 * text it holds, where caret and selection go, and how it wraps, scrolls and paints. Positions are
 * offsets into the whole text in UTF-16 units, with one unit for the newline between two lines, so
 * expected values can be worked out on a plain QString. Tests of input use a shown, focused view,
 * send keys to it and mouse events to its viewport, then read anchor, caret or selection back. The
 * last tests go through a lines view and a batch, where appended lines reach the widget only when
 * the batch is flushed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/qt/QtViews.h"
#include "platform/qt/ResultsView.h"
#include "platform/qt/TextDecoding.h"
#include "platform/qt/UiBatch.h"

namespace {

using kv::qt::ResultsView;

// A shown view of a known size and font.
struct Shown {
    ResultsView view;
    // Font and size are set before the lines go in. The wait lets the window appear, so that sizes
    // and bar ranges are those of a view on screen when a test reads them, and focus comes last
    // for the key events.
    explicit Shown(const QStringList& lines, QSize size = QSize(400, 200)) {
        view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        view.resize(size);
        view.appendLines(lines);
        view.show();
        // A constructor can't use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }
    QWidget* port() { return view.viewport(); }
    // The middle of the character cell that starts at a position.
    QPoint at(qint64 position) {
        // Two pixels in from the left edge is nearer to this position than to the next one, so a
        // click there puts the caret here. Vertically it is the middle of the row.
        const QRect r = view.cursorRect(position);
        return QPoint(r.x() + 2, r.center().y());
    }
    void drag(QPoint to) {
        // A move event names no button as its cause and lists the left one as held, which is what
        // makes it a drag. It is sent directly, so the view has handled it on return. Press the
        // button first.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), port()->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port(), &move);
    }
};

QStringList numbered(int count, const QString& prefix = QStringLiteral("line ")) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << prefix + QString::number(i);
    }
    return lines;
}

// --- the lines ---------------------------------------------------------------

TEST(ResultsViewLines, AppendsBytesAndStringsAsLinesJoinedByNewlines) {
    ResultsView view;
    EXPECT_EQ(view.lineCount(), 0);
    EXPECT_EQ(view.text(), QString());
    view.appendUtf8Lines("alpha\nbeta\n");
    view.appendUtf8Lines("gamma");  // a last line without its end
    // An empty string in a list is a line of its own, while empty bytes add nothing. That gives
    // five lines: three from bytes and two from the list.
    view.appendLines({QStringLiteral("delta"), QString()});
    view.appendUtf8Lines("");
    EXPECT_EQ(view.lineCount(), 5);
    // The newline at the end isn't a line end: it stands between "delta" and the empty fifth line.
    EXPECT_EQ(view.text(), QStringLiteral("alpha\nbeta\ngamma\ndelta\n"));
    EXPECT_EQ(view.textLength(), view.text().size());
    EXPECT_EQ(view.line(2), QStringLiteral("gamma"));
    EXPECT_EQ(view.line(4), QString());
    EXPECT_TRUE(view.isReadOnly());
}

TEST(ResultsViewLines, CountsCharactersAsTheDecodedTextDoes) {
    // Two-byte, three-byte, four-byte (two UTF-16 units) and invalid bytes.
    const std::string bytes =
        "a\xc3\xa9z\n\xe2\x82\xac\n\xf0\x9f\x98\x80!\n\xff\xfe"
        "b\nend\n";
    ResultsView view;
    view.appendUtf8Lines(bytes);
    // Invalid bytes show as Windows-1252.
    const QString decoded = kv::qt::decodeBytes(bytes.data(), bytes.size() - 1);
    EXPECT_EQ(view.text(), decoded);
    EXPECT_EQ(view.textLength(), decoded.size());
    // Every selection inside the text is the matching piece of the decoded text.
    for (qint64 from = 0; from <= decoded.size(); ++from) {
        for (qint64 to = from; to <= decoded.size(); ++to) {
            // The decoded text has 17 units, and the four-byte character takes units 6 and 7. Some
            // of these selections therefore begin or end inside a surrogate pair, and must still
            // give what mid() gives.
            view.select(from, to);
            ASSERT_EQ(view.selectedText(), decoded.mid(from, to - from)) << from << ".." << to;
        }
    }
}

TEST(ResultsViewLines, AByteOrderMarkAtTheStartOfALineIsKeptAsACharacter) {
    // Lines of a file saved with a byte order mark, also where a long line
    // is cut after a space.
    std::string longLine;
    // One unit is 8 bytes: a space, the three bytes of the mark and four letters. The loop stops
    // at exactly 40000 bytes, or 5000 units.
    while (longLine.size() < 40000) {
        longLine += " \xef\xbb\xbfword";
    }
    const std::string bytes =
        "\xef\xbb\xbf\xef\xbb\xbf"
        "first\n\xef\xbb\xbfsecond\n" +
        longLine + "\n";
    ResultsView view;
    view.appendUtf8Lines(bytes);
    const QChar mark(0xFEFF);
    // Built from characters and not by decoding the bytes, because a UTF-8 decoder may itself drop
    // a mark at the start of its input.
    QString expected =
        QString(2, mark) + QStringLiteral("first\n") + mark + QStringLiteral("second\n");
    // Steps by the 8 bytes of a unit, so it adds 5000 units of 6 characters each.
    for (std::size_t i = 0; i < longLine.size(); i += 8) {
        expected += QStringLiteral(" ") + mark + QStringLiteral("word");
    }
    EXPECT_EQ(view.text(), expected);
    ASSERT_EQ(view.textLength(), expected.size());
    EXPECT_EQ(view.line(1), mark + QStringLiteral("second"));
    for (qint64 p = 0; p + 2 <= expected.size(); ++p) {
        // Short selections at every position find a mark lost or counted twice, wherever the long
        // line is cut.
        view.select(p, p + 2);
        ASSERT_EQ(view.selectedText(), expected.mid(p, 2)) << p;
    }
    view.selectAll();
    EXPECT_EQ(view.selectedText(), expected);
}

TEST(ResultsViewLines, ClearEmptiesTheViewAndFreesItsMemory) {
    ResultsView view;
    view.appendLines(numbered(10000));
    view.select(5, 50);
    // Read while the 10000 lines are held, to compare with after the clear.
    const std::size_t full = view.memoryBytes();
    view.clear();
    EXPECT_EQ(view.lineCount(), 0);
    EXPECT_EQ(view.text(), QString());
    EXPECT_EQ(view.caretPosition(), 0);
    EXPECT_FALSE(view.hasSelection());
    // Less than a hundredth of the memory may remain, so clearing has to give buffers back and not
    // only reset counts.
    EXPECT_LT(view.memoryBytes() * 100, full);
    // A cleared view takes lines like a new one: no newline from the old text comes before them.
    view.appendUtf8Lines("again\n");
    EXPECT_EQ(view.text(), QStringLiteral("again"));
}

// --- caret, selection and copy -----------------------------------------------

TEST(ResultsViewSelection, CaretIsWhereTheSelectionStartsAndSettingItEmptiesIt) {
    ResultsView view;
    view.appendUtf8Lines("one\ntwo\nthree\n");
    // The anchor is 9 and the caret 5. The text between them reads forwards all the same: "wo",
    // the newline and the "t" of "three".
    view.select(9, 5);  // made backwards
    EXPECT_EQ(view.caretPosition(), 5);
    EXPECT_EQ(view.selectedText(), QStringLiteral("wo\nt"));
    view.setCaretPosition(6);
    EXPECT_EQ(view.caretPosition(), 6);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.selectedText(), QString());
    // Positions outside the text are moved to its nearest end: 1000 becomes 13, the length, and -3
    // becomes 0.
    view.setCaretPosition(1000);
    EXPECT_EQ(view.caretPosition(), view.textLength());
    view.setCaretPosition(-3);
    EXPECT_EQ(view.caretPosition(), 0);
    view.selectAll();
    EXPECT_EQ(view.selectedText(), view.text());
}

TEST(ResultsViewSelection, CopyPutsTheSelectedTextOnTheClipboard) {
    ResultsView view;
    view.appendUtf8Lines("first line\nsecond line\n");
    // A known text goes in first, so that a copy which wrongly replaced it with nothing would
    // show.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    view.copy();  // nothing selected: the clipboard keeps its text
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // The selection takes in the newline at 10: "line" is 6 to 10 and "second" is 11 to 17.
    view.select(6, 17);
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line\nsecond"));
}

// --- keyboard ----------------------------------------------------------------

struct KeyCase {
    const char* name;
    // Where the caret stands, with nothing selected, before the key is pressed.
    qint64 from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Equal to the caret where the key leaves no selection. With Shift it stays at the start
    // position.
    qint64 anchor;
    qint64 caret;
};

TEST(ResultsViewKeyboard, MovesAndExtendsTheCaret) {
    // "alpha beta" 0-10, "gamma" 11-16, "delta epsilon" 17-30.
    const QStringList lines{"alpha beta", "gamma", "delta epsilon"};
    // Up and down work by column. From 3, Down gives 11 + 3 = 14. From column 9 it stops at 16,
    // the end of the shorter "gamma". Where there is no row to go to, Up goes to 0 and Down to 30,
    // the ends of the text.
    const std::vector<KeyCase> cases = {
        {"right", 0, Qt::Key_Right, Qt::NoModifier, 1, 1},
        {"shift right", 0, Qt::Key_Right, Qt::ShiftModifier, 0, 1},
        {"left over a line end", 11, Qt::Key_Left, Qt::NoModifier, 10, 10},
        {"right over a line end", 10, Qt::Key_Right, Qt::NoModifier, 11, 11},
        {"end", 2, Qt::Key_End, Qt::NoModifier, 10, 10},
        {"shift end", 2, Qt::Key_End, Qt::ShiftModifier, 2, 10},
        {"home", 14, Qt::Key_Home, Qt::NoModifier, 11, 11},
        {"down keeps the column", 3, Qt::Key_Down, Qt::NoModifier, 14, 14},
        {"down to a shorter line", 9, Qt::Key_Down, Qt::NoModifier, 16, 16},
        {"up", 20, Qt::Key_Up, Qt::NoModifier, 14, 14},
        {"shift up", 20, Qt::Key_Up, Qt::ShiftModifier, 20, 14},
        {"up on the first line", 3, Qt::Key_Up, Qt::NoModifier, 0, 0},
        {"down on the last line", 20, Qt::Key_Down, Qt::NoModifier, 30, 30},
        {"ctrl end", 3, Qt::Key_End, Qt::ControlModifier, 30, 30},
        {"ctrl shift home", 14, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 14, 0},
        {"ctrl right by word", 0, Qt::Key_Right, Qt::ControlModifier, 6, 6},
        {"select all", 5, Qt::Key_A, Qt::ControlModifier, 0, 30},
    };
    Shown s(lines);
    for (const KeyCase& c : cases) {
        // One view serves all cases. Setting the caret also drops the selection that the case
        // before may have left.
        s.view.setCaretPosition(c.from);
        QTest::keyClick(&s.view, c.key, c.modifiers);
        EXPECT_EQ(s.view.anchorPosition(), c.anchor) << c.name;
        EXPECT_EQ(s.view.cursorPosition(), c.caret) << c.name;
    }
}

TEST(ResultsViewKeyboard, ArrowWithASelectionGoesToItsEdge) {
    Shown s({"alpha beta"});
    // Left goes to the lower edge, 2, and not one step back from the caret, which would be 5.
    s.view.select(2, 6);
    QTest::keyClick(&s.view, Qt::Key_Left);
    EXPECT_EQ(s.view.cursorPosition(), 2);
    EXPECT_FALSE(s.view.hasSelection());
    // Made backwards, so the caret is at 2. Right still goes to the upper edge, 6, and not to 3.
    s.view.select(6, 2);
    QTest::keyClick(&s.view, Qt::Key_Right);
    EXPECT_EQ(s.view.cursorPosition(), 6);
}

TEST(ResultsViewKeyboard, PagesAndEndsScrollTheCaretIntoView) {
    Shown s(numbered(1000));
    const qint64 firstLineLength = s.view.line(0).size() + 1;
    QTest::keyClick(&s.view, Qt::Key_PageDown);
    const qint64 paged = s.view.cursorPosition();
    EXPECT_GT(paged, 5 * firstLineLength);  // a page is several lines
    EXPECT_GT(s.view.topLine(), 0);
    QTest::keyClick(&s.view, Qt::Key_PageUp);
    // One page up undoes one page down exactly, for the caret and for the scrolling.
    EXPECT_EQ(s.view.cursorPosition(), 0);
    EXPECT_EQ(s.view.topLine(), 0);
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(s.view.cursorPosition(), s.view.textLength());
    // Without word wrap a line is one row and the bar's value is the top line, so its maximum is
    // the top line with the end of the text in view.
    EXPECT_EQ(s.view.topLine(), s.view.verticalScrollBar()->maximum());
    EXPECT_GT(s.view.topLine(), 900);
    // The caret's row is on screen.
    const QRect caret = s.view.cursorRect(s.view.cursorPosition());
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), s.port()->height());
}

TEST(ResultsViewKeyboard, CtrlCCopiesWhenNothingElseTakesIt) {
    Shown s({"copy me", "not me"});
    s.view.select(0, 4);
    // This window has no shortcut for Ctrl+C, so the key reaches the view.
    QTest::keyClick(&s.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy"));
}

// --- mouse -------------------------------------------------------------------

TEST(ResultsViewMouse, ClickPlacesTheCaretAndShiftClickExtends) {
    Shown s({"alpha beta", "gamma", "delta epsilon"});
    // 13 is the first "m" of "gamma", which starts at 11.
    QTest::mouseClick(s.port(), Qt::LeftButton, Qt::NoModifier, s.at(13));
    EXPECT_EQ(s.view.caretPosition(), 13);
    EXPECT_FALSE(s.view.hasSelection());
    // The click before is the anchor. From 13 to 20 the selection is "mma", the newline and "del".
    QTest::mouseClick(s.port(), Qt::LeftButton, Qt::ShiftModifier, s.at(20));
    EXPECT_EQ(s.view.selectedText(), QStringLiteral("mma\ndel"));
    // Beyond the end of a line: the line's end.
    QTest::mouseClick(s.port(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(s.port()->width() - 5, s.at(11).y()));
    // The click was in the row of "gamma", which ends at 16. The empty space right of it belongs
    // to that line and not to the next.
    EXPECT_EQ(s.view.caretPosition(), 16);
}

TEST(ResultsViewMouse, DragSelectsAndDoubleClickSelectsAWord) {
    Shown s({"alpha beta", "gamma", "delta epsilon"});
    QTest::mousePress(s.port(), Qt::LeftButton, Qt::NoModifier, s.at(2));
    // The move comes before the release, at the same place, so the selection has been extended by
    // the drag itself.
    s.drag(s.at(19));
    QTest::mouseRelease(s.port(), Qt::LeftButton, Qt::NoModifier, s.at(19));
    EXPECT_EQ(s.view.anchorPosition(), 2);
    EXPECT_EQ(s.view.selectedText(), QStringLiteral("pha beta\ngamma\nde"));

    // 24 is the "p" of "epsilon". The word is selected from 23 to 30, without the space before it.
    QTest::mouseDClick(s.port(), Qt::LeftButton, Qt::NoModifier, s.at(24));
    EXPECT_EQ(s.view.selectedText(), QStringLiteral("epsilon"));
}

TEST(ResultsViewMouse, DraggingBelowTheViewScrollsAndExtends) {
    Shown s(numbered(500));
    QTest::mousePress(s.port(), Qt::LeftButton, Qt::NoModifier, s.at(0));
    // A single move to 40 pixels below the view. No other follows, so the view has to go on
    // scrolling by itself while the button is held.
    s.drag(QPoint(20, s.port()->height() + 40));
    // Waiting runs the event loop, which the repeated scrolling needs, and ends as soon as the top
    // line is past 3.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.view.topLine() > 3; }, 5000));
    QTest::mouseRelease(s.port(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(20, s.port()->height() + 40));
    // Stops with the button: no further scroll in several of its ticks.
    const qint64 top = s.view.topLine();
    // Here the wait is meant to run out: it returns false when the top line stayed the same for
    // the whole 300 ms.
    EXPECT_FALSE(QTest::qWaitFor([&] { return s.view.topLine() != top; }, 300));
    EXPECT_EQ(s.view.anchorPosition(), 0);
    // The selection reaches the bottom row on screen.
    const int rows = s.port()->height() / s.view.cursorRect(0).height();
    // The last full row on screen shows line top + rows - 1. Searching for its text finds that
    // line first, since longer numbers that begin with the same digits come later.
    EXPECT_GE(s.view.cursorPosition(),
              s.view.text().indexOf(QStringLiteral("line ") + QString::number(top + rows - 1)));
}

// --- word wrap and scroll bars -----------------------------------------------

TEST(ResultsViewWrap, WrapsLongLinesAtWordsAndKeepsTextAndCaret) {
    QString longLine;
    // Words of slightly different length, so that rows don't all break at the same column.
    for (int i = 0; i < 60; ++i) {
        longLine += QStringLiteral("word%1 ").arg(i);
    }
    Shown s({longLine.trimmed(), "short"});
    s.view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QString before = s.view.text();
    EXPECT_GT(s.view.horizontalScrollBar()->maximum(), 0);  // sized by the long line
    s.view.setCaretPosition(10);

    s.view.setWordWrap(true);
    EXPECT_TRUE(s.view.wordWrap());
    EXPECT_EQ(s.view.text(), before);
    EXPECT_EQ(s.view.caretPosition(), 10);
    // Wrapped rows fit the width, so nothing is left to scroll sideways, even with the bar always
    // shown.
    EXPECT_EQ(s.view.horizontalScrollBar()->maximum(), 0);
    // Down moves to the next row of the same line, which starts at a word.
    QTest::keyClick(&s.view, Qt::Key_Home);
    // Home first puts the caret at the left edge, so Down lands on the first character of the
    // second row.
    QTest::keyClick(&s.view, Qt::Key_Down);
    const qint64 secondRow = s.view.cursorPosition();
    EXPECT_GT(secondRow, 10);
    EXPECT_LT(secondRow, longLine.size());
    // The space at a break stays at the end of the row above, and the new row begins with a
    // letter.
    EXPECT_EQ(longLine.at(secondRow - 1), QLatin1Char(' '));
    EXPECT_GT(s.view.cursorRect(secondRow).top(), s.view.cursorRect(0).top());
    // Every row of the line fits the view.
    for (qint64 p = 0; p < longLine.trimmed().size(); p += 7) {
        // Every seventh position is enough to meet all parts of the line. The rectangle's left
        // edge is the caret's place.
        ASSERT_LE(s.view.cursorRect(p).x(), s.port()->width()) << p;
    }

    s.view.setWordWrap(false);
    EXPECT_EQ(s.view.text(), before);
    // Unwrapped, the long line is one row again, so Down leaves it for "short". The caret's column
    // is past those five characters, so it stops at the end.
    QTest::keyClick(&s.view, Qt::Key_Down);
    EXPECT_EQ(s.view.cursorPosition(), s.view.textLength());  // the short line
}

TEST(ResultsViewWrap, EndGoesToTheEndOfTheCaretsRowNotTheNext) {
    QString longLine;
    for (int i = 0; i < 60; ++i) {
        longLine += QStringLiteral("word%1 ").arg(i);
    }
    Shown s({longLine.trimmed(), "short"});
    s.view.setWordWrap(true);
    s.view.setCaretPosition(0);
    const int firstRow = s.view.cursorRect(0).top();
    QTest::keyClick(&s.view, Qt::Key_End);
    const qint64 end = s.view.cursorPosition();
    EXPECT_GT(end, 0);
    EXPECT_LT(end, longLine.trimmed().size());
    // At a wrap, the end of one row and the start of the next lie side by side in the text. The
    // rectangle's top shows that End stopped on the row it started in.
    EXPECT_EQ(s.view.cursorRect(end).top(), firstRow);
}

TEST(ResultsViewWrap, ScrollsToTheLastRowOfWrappedLines) {
    QString longLine;
    for (int i = 0; i < 200; ++i) {
        longLine += QStringLiteral("w%1 ").arg(i);
    }
    QStringList lines = numbered(50);
    // Added with its last space, so that its size is exactly its length in the view.
    lines << longLine;
    Shown s(lines);
    s.view.setWordWrap(true);
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    const QRect caret = s.view.cursorRect(s.view.textLength());
    EXPECT_LE(caret.bottom(), s.port()->height());
    EXPECT_GE(caret.top(), 0);
    // Scrolled into the long line, whose first row is above the view.
    EXPECT_LT(s.view.cursorRect(s.view.textLength() - longLine.size()).top(), 0);
}

TEST(ResultsViewScroll, VerticalBarCountsLinesAndFollowsPolicy) {
    Shown s(numbered(100));
    // Whole rows only: a row cut off at the bottom doesn't count.
    const int rows = s.port()->height() / s.view.cursorRect(0).height();
    // At the maximum the last line is the bottom full row. With 10 full rows, for example, it
    // would be 90.
    EXPECT_EQ(s.view.verticalScrollBar()->maximum(), 100 - rows);
    s.view.verticalScrollBar()->setValue(40);
    EXPECT_EQ(s.view.topLine(), 40);
    EXPECT_EQ(s.view.cursorRect(s.view.text().indexOf(QStringLiteral("line 40"))).top(), 0);
    s.view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(s.view.verticalScrollBar()->isVisible());
    s.view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(s.view.verticalScrollBar()->isVisible());
    QWheelEvent wheel(QPointF(10, 10), s.port()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.port(), &wheel);
    EXPECT_EQ(s.view.topLine(), 40 + QApplication::wheelScrollLines());
}

TEST(ResultsViewScroll, HorizontalBarGrowsWithTheWidestLineSeen) {
    Shown s({"short"});
    EXPECT_EQ(s.view.horizontalScrollBar()->maximum(), 0);
    s.view.appendLines({QString(300, QLatin1Char('x'))});
    // Read with no paint in between: appending alone has to widen the range.
    const int wide = s.view.horizontalScrollBar()->maximum();
    EXPECT_GT(wide, 1000);
    s.view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 20));
    // The same text in a larger font is wider, so the range must follow a change of font and not
    // keep the old width.
    EXPECT_GT(s.view.horizontalScrollBar()->maximum(), wide);
}

TEST(ResultsViewLook, FontAndColourAreTheViewsOwn) {
    Shown s({"styled"});
    // Each property set here differs from the font the view had, so the comparison below fails if
    // one is lost.
    QFont f(QStringLiteral("DejaVu Sans"), 14);
    f.setBold(true);
    f.setItalic(true);
    f.setUnderline(true);
    f.setStrikeOut(true);
    // Read before the font changes, since the row height comes from the font.
    const int plainRow = s.view.cursorRect(0).height();
    s.view.setFont(f);
    EXPECT_EQ(s.view.font(), f);
    EXPECT_GT(s.view.cursorRect(0).height(), plainRow);
    s.view.setTextColor(QColor(200, 10, 20));
    EXPECT_EQ(s.view.textColor(), QColor(200, 10, 20));
    // The text is drawn in it.
    const QImage shot = s.port()->grab().toImage();
    // Edges of letters may be blended with the background, so one pixel of the exact colour is
    // enough.
    bool found = false;
    for (int y = 0; y < shot.height() && !found; ++y) {
        for (int x = 0; x < shot.width() && !found; ++x) {
            found = shot.pixelColor(x, y) == QColor(200, 10, 20);
        }
    }
    EXPECT_TRUE(found);
}

// --- painting ----------------------------------------------------------------

// Pixels of the rows [first, first + count) that are not the background.
int inkInRows(ResultsView& view, int first, int count) {
    // The grab paints the viewport anew, so a call to this function is itself a paint. Some tests
    // rely on that.
    const QImage shot = view.viewport()->grab().toImage();
    const QColor paper = view.palette().color(QPalette::Base);
    const int rowH = view.cursorRect(0).height();
    int ink = 0;
    // Rows are counted from the top of the viewport, and the range ends with the picture if it is
    // shorter. Row 1 with a height of 15, for example, is y from 15 to 29.
    for (int y = first * rowH; y < std::min(shot.height(), (first + count) * rowH); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            ink += shot.pixelColor(x, y) != paper ? 1 : 0;
        }
    }
    return ink;
}

TEST(ResultsViewPaint, TheFirstLinesAppendedAfterAnEmptyPaintAreDrawn) {
    // Painted empty first: a new view, or one cleared after results.
    struct Case {
        const char* name;
        bool wrap;
        bool cleared;
    };
    // Both ways to an empty view, each with and without word wrap.
    for (const Case& c : {Case{"new", false, false}, Case{"new, wrapped", true, false},
                          Case{"cleared", false, true}, Case{"cleared, wrapped", true, true}}) {
        ResultsView view;
        view.setFocusPolicy(Qt::NoFocus);  // no caret among the ink
        view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        view.resize(400, 200);
        view.setWordWrap(c.wrap);
        if (c.cleared) {
            view.appendUtf8Lines("old results\nmore\n");
        }
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        if (c.cleared) {
            // Makes sure the old lines were really painted before they are cleared.
            ASSERT_GT(inkInRows(view, 0, 1), 0) << c.name;
            view.clear();
        }
        // Checks that the row is blank and also makes the empty paint this test is about. Without
        // it the lines below would go into a view not yet painted empty.
        EXPECT_EQ(inkInRows(view, 0, 1), 0) << c.name;
        view.appendUtf8Lines("the first match\nthe first match\n");
        // Both rows hold the same text: the same ink.
        const int first = inkInRows(view, 0, 1);
        EXPECT_GT(first, 20) << c.name;
        EXPECT_EQ(first, inkInRows(view, 1, 1)) << c.name;
    }
}

// --- the parts' view ---------------------------------------------------------

TEST(ResultsViewLinesView, AppendsInOneGoWhenEventsAreProcessed) {
    ResultsView view;
    kv::qt::UiBatch batch;
    kv::qt::LinesView lines(&view, &batch);
    EXPECT_FALSE(lines.hasLines());
    lines.appendLine("first");
    // The literal is in two parts because the "c" of "cond" is a hex digit and would otherwise be
    // read as part of the escape before it.
    lines.appendLine(
        "s\xc3\xa9"
        "cond");
    EXPECT_TRUE(lines.hasLines());
    EXPECT_EQ(view.lineCount(), 0);  // not shown yet
    // Nothing flushes the batch by hand here: processing events is what puts both lines into the
    // widget.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.text(), QString::fromUtf8("first\ns\xc3\xa9"
                                             "cond"));
    lines.appendLine("third");
    // A selection in the lines already shown, to see that moving the caret to the start drops it.
    view.select(2, 4);
    lines.caretToStart();  // shows what is pending first
    EXPECT_EQ(view.lineCount(), 3);
    EXPECT_EQ(view.caretPosition(), 0);
    EXPECT_FALSE(view.hasSelection());
    lines.clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(lines.hasLines());
    EXPECT_EQ(view.text(), QString());
    // One empty line is still a line, unlike the cleared state just before.
    lines.setOneEmptyLine();
    EXPECT_TRUE(lines.hasLines());
}

// What the figures in bench/view_figures.cpp time, checked for what it does:
// a million lines in batches, with a user scrolling while they arrive.
TEST(ResultsViewLinesView, AMillionLinesInBatchesAreAllThereInTheirBudget) {
    constexpr long kLines = 1'000'000;
    constexpr long kBatch = 4096;
    ResultsView view;
    view.resize(591, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    kv::qt::UiBatch batch;
    kv::qt::LinesView lines(&view, &batch);
    const std::string words =
        " alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lim";
    long textBytes = 0;
    // 245 batches, the last of 576 lines. Events are processed after each one, as they would be
    // while results arrive.
    for (long first = 0; first < kLines; first += kBatch) {
        for (long k = first; k < std::min(kLines, first + kBatch); ++k) {
            char number[24];
            std::snprintf(number, sizeof number, "%07ld", k);
            lines.appendLine(number + words);
            // 72 characters of words, 7 digits and a line end: 80 bytes a line, or 80,000,000 in
            // all.
            textBytes += static_cast<long>(words.size()) + 8;
        }
        // True for the 8th batch, the 16th and so on, thirty times in all. The scroll and the key
        // come before the events are processed, so they meet a view that is still being filled.
        if ((first / kBatch) % 8 == 7) {
            view.verticalScrollBar()->setValue(static_cast<int>(view.lineCount() / 2));
            QTest::keyClick(&view, Qt::Key_Down);
        }
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(view.lineCount(), kLines);
    EXPECT_EQ(view.textLength(), textBytes - 1);
    // The first two lines, both sides of the edge between the first two batches, one from the
    // middle and the last.
    for (long k : {0L, 1L, 4095L, 4096L, 500000L, kLines - 1}) {
        char number[24];
        std::snprintf(number, sizeof number, "%07ld", k);
        ASSERT_EQ(view.line(k), QString::fromStdString(number + words)) << k;
    }
    // 2 x 80,000,000 + 32 x 1,000,000 = 192,000,000 bytes.
    EXPECT_LE(static_cast<long>(view.memoryBytes()), 2 * textBytes + 32 * kLines);

    view.verticalScrollBar()->setValue(kLines - 1);
    // The value asked for is beyond the range, so the bar cuts it to its maximum and the top line
    // follows.
    EXPECT_EQ(view.topLine(), view.verticalScrollBar()->maximum());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), view.textLength());
    // Well inside the text, so that a wrong top line after the switch would show at once.
    view.verticalScrollBar()->setValue(kLines / 3);
    view.setWordWrap(true);
    EXPECT_EQ(view.topLine(), kLines / 3);  // the top line stays on top
    view.verticalScrollBar()->setValue(kLines - 1);
    view.setWordWrap(false);
    // Back to one row a line, the view must still be near the end: its top line is past 999,900.
    EXPECT_GT(view.topLine(), kLines - 100);
    // Switching word wrap on and off changes the layout and leaves the text as long as it was.
    EXPECT_EQ(view.text().size(), textBytes - 1);
}

}  // namespace
