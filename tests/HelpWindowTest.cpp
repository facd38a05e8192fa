/*
 * Drives the help viewer through its windows: QtHelp opens a HelpWindow by contents() or
 * keywordSearch(), and the tests read back its tabs, keyword list, page and place on the screen.
 * The fixture supplies a temporary help file and collects warnings in a vector, so no message box
 * stops the run. Some tests send events straight to a widget, others go through the window handle,
 * where modal blocking and shortcuts take part. Tests with a modal dialog do their work in a timer
 * callback, since exec() does not return before the dialog closes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "help/qt/QtHelp.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kv::qt {
namespace {

// The links of the page shown, in order.
QStringList anchorsOf(const QTextBrowser* browser) {
    // Walks the document's blocks and the fragments in them, since the link address is kept in the
    // character format of a fragment.
    QStringList hrefs;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                hrefs << format.anchorHref();
            }
        }
    }
    // A link whose text changes format is split into several fragments with the same address.
    // Dropping repeats makes the count one of distinct targets, which also merges two links to the
    // same topic.
    hrefs.removeDuplicates();
    return hrefs;
}

// Sends one key press per character, with key code 0 and the character as its text. The event goes
// directly to the widget, so neither focus nor an active window is needed.
void typeInto(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// The press carries a key code and no text, which suits keys such as Down and Return that are
// handled as commands.
void pressKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class HelpWindowTest : public ::testing::Test {
  protected:
    // The file is closed when the function returns, so the text is on disk before the viewer reads
    // it. A failed ASSERT leaves this helper but not the calling test.
    void writeHelp(const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // A help viewer that records warnings instead of showing a box.
    std::unique_ptr<QtHelp> makeHelp(const QString& file) {
        auto help = std::make_unique<QtHelp>(nullptr, file);
        // The hook captures the fixture, which outlives a viewer held in the test body. The text
        // is copied into a string, as a view need not stay valid after the call.
        help->setWarningHook([this](std::string_view text) { warnings.emplace_back(text); });
        return help;
    }

    QString currentTitle(const QtHelp& help) const {
        const HelpTopic* topic = help.window()->currentTopic();
        return topic == nullptr ? QStringLiteral("<none>") : QString::fromStdString(topic->title);
    }

    // Declared before path, whose initializer uses it: members are initialized in the order of
    // declaration.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.hlp"));
    std::vector<std::string> warnings;
};

TEST_F(HelpWindowTest, ContentsShowsTheContentsTopicWithWorkingLinks) {
    auto help = makeHelp(QStringLiteral(KV_TEST_HELP_FILE));
    help->contents();
    ASSERT_NE(help->window(), nullptr);
    HelpWindow& window = *help->window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kalvane Help"));
    EXPECT_EQ(window.tabs()->tabText(window.tabs()->currentIndex()), QStringLiteral("Contents"));
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Kalvane Help Contents"));
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("File List Dialog")));
    EXPECT_EQ(window.contentsList()->count(), static_cast<int>(window.book().topics().size()));

    // Every link of the contents page leads to another topic.
    const QStringList links = anchorsOf(window.browser());
    // The contents page links to each topic but itself. The count comes from the loaded book, so
    // adding a topic to the help file needs no change here, as long as the contents page links to
    // it.
    ASSERT_EQ(links.size(), static_cast<qsizetype>(window.book().topics().size() - 1));
    for (const QString& href : links) {
        // Setting the source stands in for a click on the link. The page, the current topic and
        // the selected row of the contents list must all follow.
        window.browser()->setSource(QUrl(href));
        ASSERT_NE(window.currentTopic(), nullptr) << href.toStdString();
        EXPECT_NE(window.currentTopic(), window.book().contentsTopic());
        ASSERT_NE(window.contentsList()->currentItem(), nullptr);
        EXPECT_EQ(window.contentsList()->currentItem()->text(),
                  QString::fromStdString(window.currentTopic()->title));
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(HelpWindowTest, KeywordSearchShowsASingleTopicAtOnce) {
    auto help = makeHelp(QStringLiteral(KV_TEST_HELP_FILE));
    for (const char* typed : {"File List Dialog", "file list DIALOG", "Page Setup Dialog"}) {
        help->keywordSearch(typed);
        HelpWindow& window = *help->window();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.tabs()->tabText(window.tabs()->currentIndex()), QStringLiteral("Index"));
        // The edit keeps the spelling that was typed, while the selected row has the spelling of
        // the index; hence the lower case comparison below.
        EXPECT_EQ(window.keywordEdit()->text(), QString::fromUtf8(typed));
        ASSERT_NE(window.keywordList()->currentItem(), nullptr);
        EXPECT_EQ(window.keywordList()->currentItem()->text().toLower(),
                  QString::fromUtf8(typed).toLower());
        EXPECT_EQ(currentTitle(*help).toLower(), QString::fromUtf8(typed).toLower()) << typed;
    }
}

TEST_F(HelpWindowTest, EmptyKeywordShowsTheIndexWithNothingTyped) {
    auto help = makeHelp(QStringLiteral(KV_TEST_HELP_FILE));
    help->keywordSearch("File List Dialog");
    // The earlier search leaves a typed keyword and its topic behind. An empty one must clear the
    // edit, select the first row and bring the page back to the contents.
    help->keywordSearch("");
    HelpWindow& window = *help->window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.tabs()->tabText(window.tabs()->currentIndex()), QStringLiteral("Index"));
    EXPECT_TRUE(window.keywordEdit()->text().isEmpty());
    EXPECT_EQ(window.keywordList()->currentRow(), 0);
    EXPECT_EQ(window.keywordList()->count(), static_cast<int>(window.book().index().size()));
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Kalvane Help Contents"));
}

TEST_F(HelpWindowTest, TypingSelectsTheFirstMatchingKeyword) {
    writeHelp(
        "@topic a\n@title A\n@keywords apple; Apricot; banana\n"
        "@topic b\n@title B\n@keywords apricot jam; cherry\n");
    auto help = makeHelp(path);
    help->keywordSearch("");
    HelpWindow& window = *help->window();
    struct Step {
        QString typed;
        QString selected;  // empty: nothing selected
    };
    // The steps add up in the edit: "a", "aP", "aPr", "aPricot ", "aPricot x". The blank at the
    // end of the fourth rules out "Apricot" and leaves "apricot jam"; the last text starts no
    // keyword, so the selection is cleared.
    const std::vector<Step> steps = {
        {QStringLiteral("a"), QStringLiteral("apple")},
        {QStringLiteral("P"), QStringLiteral("apple")},
        {QStringLiteral("r"), QStringLiteral("Apricot")},
        {QStringLiteral("icot "), QStringLiteral("apricot jam")},
        {QStringLiteral("x"), QString()},
    };
    for (const Step& step : steps) {
        typeInto(window.keywordEdit(), step.typed);
        QListWidgetItem* item = window.keywordList()->currentItem();
        EXPECT_EQ(item == nullptr ? QString() : item->text(), step.selected)
            << window.keywordEdit()->text().toStdString();
        // The button follows the selection, so it is disabled once nothing matches.
        EXPECT_EQ(window.displayButton()->isEnabled(), item != nullptr);
    }

    // Up and Down in the edit walk the list and show the keyword picked.
    window.keywordEdit()->setText(QStringLiteral("banana"));
    // The key goes to the edit, not to the list. From banana the next row is cherry, and its text
    // replaces what was typed.
    pressKey(window.keywordEdit(), Qt::Key_Down);
    ASSERT_NE(window.keywordList()->currentItem(), nullptr);
    EXPECT_EQ(window.keywordList()->currentItem()->text(), QStringLiteral("cherry"));
    EXPECT_EQ(window.keywordEdit()->text(), QStringLiteral("cherry"));
    // Return shows the selected keyword. Only topic b gives cherry, so its page appears without a
    // list of choices.
    pressKey(window.keywordEdit(), Qt::Key_Return);
    EXPECT_EQ(currentTitle(*help), QStringLiteral("B"));
}

TEST_F(HelpWindowTest, KeywordOfSeveralTopicsListsThem) {
    writeHelp(
        "@topic a\n@title First place\n@keywords shared; only a\n"
        "@topic b\n@title Second place\n@keywords Shared\n");
    auto help = makeHelp(path);
    help->keywordSearch("shared");
    HelpWindow& window = *help->window();
    // Not shown at once: the user chooses.
    EXPECT_EQ(currentTitle(*help), QStringLiteral("First place"));  // the contents topic
    ASSERT_NE(window.keywordList()->currentItem(), nullptr);
    EXPECT_EQ(window.keywordList()->currentItem()->text(), QStringLiteral("shared"));

    window.displayButton()->click();
    // The page now lists the two topics to choose from. It is not a topic itself, so there is no
    // current one.
    EXPECT_EQ(window.currentTopic(), nullptr);
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("Second place")));
    const QStringList links = anchorsOf(window.browser());
    // Fatal on a mismatch, because the second link is used by its index below.
    ASSERT_EQ(links.size(), 2);
    window.browser()->setSource(QUrl(links[1]));
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Second place"));
}

TEST_F(HelpWindowTest, TextFromTheFileIsShownNotInterpreted) {
    writeHelp(
        "@topic a\n@title Tags <b>bold</b> & \"quotes\" %1 %2\n"
        "<a href=\"kvtopic:1\">fake</a> [[nowhere|dead link]] [[b|<i>real</i>]]\n"
        "@topic b\n@title B\n");
    auto help = makeHelp(path);
    help->contents();
    const QTextBrowser* browser = help->window()->browser();
    const QString text = browser->toPlainText();
    // Tags read as markup would be missing from the plain text. The %1 and %2 would be at risk if
    // the title went through a further QString::arg call.
    EXPECT_TRUE(text.contains(QStringLiteral("Tags <b>bold</b> & \"quotes\" %1 %2")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("<a href=\"kvtopic:1\">fake</a> dead link <i>real</i>")))
        << text.toStdString();
    // One link is left: the tag typed into the file is text, and a link to an unknown topic shows
    // its label without an address. Topic b is at position 1.
    EXPECT_EQ(anchorsOf(browser), QStringList{topicUrl(1).toString()});
}

TEST_F(HelpWindowTest, MissingFileWarnsAndTheFileIsReadAgainOnOpen) {
    auto help = makeHelp(path);
    help->contents();
    help->keywordSearch("anything");
    const std::string expected = "The help file " + path.toStdString() + " can not be opened.";
    // Each of the two requests warns once, with the path in the message.
    EXPECT_EQ(warnings, (std::vector<std::string>{expected, expected}));
    // A file that cannot be read creates no window, so callers must expect null here.
    EXPECT_EQ(help->window(), nullptr);

    writeHelp("@topic a\n@title Version one\n");
    // The same viewer succeeds now, so an earlier failure is not remembered.
    help->contents();
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Version one"));

    // The same topic again, so the page itself must be rendered anew.
    writeHelp("@topic a\n@title Version two\n");
    help->contents();
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Version two"));
    // Checked apart from the title above, which comes from the book: a new book with an old page
    // would pass that check and fail this one.
    EXPECT_EQ(help->window()->browser()->toPlainText().trimmed(), QStringLiteral("Version two"));

    ASSERT_TRUE(QFile::remove(path));
    // A window already exists this time, and the lost file must still be reported.
    help->contents();
    EXPECT_EQ(warnings.size(), 3u);
}

TEST_F(HelpWindowTest, FileWithoutTopicsOpensAndSaysSo) {
    writeHelp("# nothing here\n");
    auto help = makeHelp(path);
    help->contents();
    // A readable file without topics is no error: the window opens with a note on its page, and
    // neither request warns.
    help->keywordSearch("x");
    ASSERT_NE(help->window(), nullptr);
    EXPECT_TRUE(help->window()->isVisible());
    EXPECT_EQ(help->window()->currentTopic(), nullptr);
    EXPECT_TRUE(help->window()->browser()->toPlainText().contains(QStringLiteral("no topics")));
    // Nothing can be selected in an empty index, so this call must simply do nothing harmful.
    help->window()->displaySelectedKeyword();
    EXPECT_TRUE(warnings.empty());
}

TEST_F(HelpWindowTest, OpenedFromAModalDialogItTakesInputAtOnce) {
    auto help = makeHelp(QStringLiteral(KV_TEST_HELP_FILE));
    QDialog dialog;  // the file list dialog or page setup
    QString typed;
    bool dialogStayed = false;
    bool closedByButton = false;
    // The timer fires once exec() runs its event loop, with the dialog open and modal. Results go
    // into locals that are checked after exec() returns.
    QTimer::singleShot(0, &dialog, [&] {
        help->keywordSearch("Page Setup Dialog");  // what their Help button does
        HelpWindow& window = *help->window();
        // The window has to be on the screen before its handle can be sent keys and clicks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keys and clicks as the window system delivers them.
        for (char c : std::string("file")) {
            // Goes through the window handle, unlike typeInto, so a help window blocked by the
            // modal dialog would receive nothing and the text would stay empty.
            QTest::keyClick(window.windowHandle(), c);
        }
        typed = window.keywordEdit()->text();
        // Taking input must not have cost the dialog its place: it is still visible and still the
        // active modal widget.
        dialogStayed = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
        // The click is given in the window's coordinates, so the middle of the button is mapped
        // from its own.
        const QPoint button =
            window.closeButton()->mapTo(&window, window.closeButton()->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, button);
        closedByButton = !window.isVisible();
        // Ends exec(), which otherwise would not return.
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(typed, QStringLiteral("file"));
    EXPECT_TRUE(dialogStayed);
    EXPECT_TRUE(closedByButton);

    // Opened again without a dialog, it belongs to no window.
    help->contents();
    // The first opening was tied to a dialog that is closed by now. A tie left over from it would
    // show up as a transient parent.
    EXPECT_EQ(help->window()->windowHandle()->transientParent(), nullptr);
}

TEST_F(HelpWindowTest, CloseButtonEscapeAndCtrlWCloseIt) {
    auto help = makeHelp(QStringLiteral(KV_TEST_HELP_FILE));
    // Each entry pairs a name for failure messages with an action that should hide the window.
    const std::vector<std::pair<const char*, std::function<void(HelpWindow&)>>> ways = {
        {"Close", [](HelpWindow& w) { w.closeButton()->click(); }},
        {"Escape", [](HelpWindow& w) { QTest::keyClick(w.windowHandle(), Qt::Key_Escape); }},
        {"Ctrl+W",
         [](HelpWindow& w) { QTest::keyClick(w.windowHandle(), Qt::Key_W, Qt::ControlModifier); }},
    };
    for (const auto& [name, close] : ways) {
        // The previous pass closed the window, so this also checks that it opens again after each
        // way of closing.
        help->contents();
        HelpWindow& window = *help->window();
        QApplication::setActiveWindow(&window);
        // Shortcuts are matched in the active window, so Escape and Ctrl+W have to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << name;
        EXPECT_EQ(window.closeButton()->text(), QStringLiteral("&Close"));
        close(window);
        EXPECT_FALSE(window.isVisible()) << name;
    }
}

TEST(HelpWindowPlace, BesideTheOpenerOrAgainstTheFartherEdge) {
    const QRect screen(0, 0, 1280, 900);
    const QSize size(800, 560);
    // The gap beside the opener is 8 pixels. On the right: 10 + 400 + 8 = 418, and 418 + 800 =
    // 1218 fits in 1280. On the left: 870 - 8 - 800 = 62. With no room on either side the roomier
    // edge is used: right of the opener at 39 there are 642 pixels, so x = 1280 - 800 = 480. A low
    // opener at 700 gives y = 900 - 560 = 340.
    const struct {
        const char* name;
        QRect opener;
        QRect place;
    } cases[] = {
        {"room on the right", QRect(10, 100, 400, 300), QRect(418, 100, 800, 560)},
        {"room on the left", QRect(870, 50, 400, 300), QRect(62, 50, 800, 560)},
        {"no room: the right edge", QRect(39, 132, 599, 413), QRect(480, 132, 800, 560)},
        {"no room: the left edge", QRect(640, 132, 599, 413), QRect(0, 132, 800, 560)},
        {"low opener: kept on the screen", QRect(10, 700, 300, 150), QRect(318, 340, 800, 560)},
        {"no opener: centred", QRect(), QRect(240, 170, 800, 560)},
    };
    // An empty opener rectangle stands for no opener, which centres the window: (1280 - 800) / 2 =
    // 240 and (900 - 560) / 2 = 170.
    for (const auto& c : cases) {
        EXPECT_EQ(helpWindowPlace(screen, c.opener, size), c.place) << c.name;
    }
    // Never larger than the screen.
    EXPECT_EQ(helpWindowPlace(QRect(0, 0, 640, 480), QRect(0, 0, 100, 100), size),
              QRect(0, 0, 640, 480));
}

TEST_F(HelpWindowTest, FirstOpensBesideTheMainWindowNotOverItsCorner) {
    QWidget main;
    main.setGeometry(20, 30, 240, 180);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Built with the main window as its opener, unlike makeHelp, which passes null. Declared after
    // main, so it is destroyed first.
    QtHelp help(&main, QStringLiteral(KV_TEST_HELP_FILE));
    help.setWarningHook([this](std::string_view text) { warnings.emplace_back(text); });
    help.contents();
    HelpWindow& window = *help.window();
    // Uses the frames, which include title bar and borders, as these are what would cover the main
    // window. The rule itself is tested above with fixed numbers.
    const QRect expected = helpWindowPlace(main.screen()->availableGeometry(), main.frameGeometry(),
                                           window.frameGeometry().size());
    EXPECT_EQ(window.frameGeometry().topLeft(), expected.topLeft());
    EXPECT_NE(window.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_TRUE(main.screen()->availableGeometry().contains(window.frameGeometry()));
    // Where the user puts it afterwards, it stays.
    window.move(5, 6);
    // The window is still open, so a further request must not place it again.
    help.contents();
    EXPECT_EQ(window.pos(), QPoint(5, 6));
}

// Asked for by a dialog (Page Setup, the file list), the help window goes
// beside that dialog, even when it was placed once before, so it covers none
// of the dialog's controls; narrower where only that fits.
TEST_F(HelpWindowTest, OpenedFromADialogItGoesBesideTheDialog) {
    auto help = makeHelp(QStringLiteral(KV_TEST_HELP_FILE));
    help->contents();
    HelpWindow& window = *help->window();
    // The cases are derived from the real screen, so they hold at different sizes. At a width of
    // 1200 a dialog is about 400 wide and the small help window 300. The last case starts at 1050,
    // more than the 790 or so left beside the dialog, so it has to shrink.
    const QRect screen = window.screen()->availableGeometry();
    const int third = screen.width() / 3;
    const QSize small(screen.width() / 4, screen.height() / 2);
    const struct {
        const char* name;
        QRect dialog;
        QSize help;  // before it opens
    } cases[] = {
        {"room on the right", QRect(screen.left() + 10, screen.top() + 20, third, 150), small},
        {"room on the left", QRect(screen.right() - third, screen.top() + 40, third - 10, 150),
         small},
        {"narrowed to the room on the right",
         QRect(screen.left() + 10, screen.top() + 20, third, 150),
         QSize(screen.width() * 7 / 8, screen.height() / 2)},
    };
    for (const auto& c : cases) {
        // Set anew for each case, because the case before may have moved or narrowed the window.
        window.resize(c.help);
        window.move(screen.topLeft());  // where it was placed once before
        // Closed first, so that the search below opens it from the dialog instead of finding it
        // open.
        window.close();
        QDialog dialog;
        dialog.setGeometry(c.dialog);
        QRect frame;
        QRect dialogFrame;
        QTimer::singleShot(0, &dialog, [&] {
            help->keywordSearch("Page Setup Dialog");
            // Both frames are read while the two windows are open, then compared after exec() has
            // returned.
            frame = window.frameGeometry();
            dialogFrame = dialog.frameGeometry();
            window.close();
            dialog.reject();
        });
        dialog.exec();
        EXPECT_FALSE(frame.intersects(dialogFrame))
            << c.name << ": help " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << " over the dialog at " << dialogFrame.x() << ","
            << dialogFrame.y();
        EXPECT_TRUE(screen.contains(frame)) << c.name;
        // Narrowing has a limit: the window must not get smaller than its contents need.
        EXPECT_GE(frame.width(), window.minimumSizeHint().width()) << c.name;
    }
}

// Menu accelerators ("&1") are the menus' own; the help shows what the user
// sees there.
TEST_F(HelpWindowTest, NoTopicShowsAnAcceleratorMarker) {
    auto loaded = loadHelpFile(KV_TEST_HELP_FILE);
    ASSERT_TRUE(loaded);
    // Matches "&" directly before a letter or digit, such as "&1". An ampersand between blanks is
    // ordinary text and passes.
    const QRegularExpression marker(QStringLiteral("&[A-Za-z0-9]"));
    bool recentItems = false;
    for (std::size_t t = 0; t < loaded->topics().size(); ++t) {
        QTextDocument page;
        page.setHtml(topicHtml(*loaded, t));
        // The check needs the rendered text: in the HTML source an ordinary ampersand is written
        // "&amp;", which the pattern would match as "&a".
        const QString text = page.toPlainText();
        EXPECT_FALSE(text.contains(marker))
            << loaded->topics()[t].title << ": " << text.toStdString();
        // Shows that the page about the numbered menu items was among those checked; without it
        // the loop could pass on a file that never mentions them.
        recentItems = recentItems || text.contains(QStringLiteral("numbered 1 to 9"));
    }
    EXPECT_TRUE(recentItems);
}

}  // namespace
}  // namespace kv::qt
