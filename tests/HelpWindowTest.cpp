#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <ostream>
#include <string>
#include <vector>

#include "platform/qt/QtHelp.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kv::qt {
namespace {

// The links of the page shown, in order.
QStringList anchorsOf(const QTextBrowser* browser) {
    QStringList hrefs;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                hrefs << format.anchorHref();
            }
        }
    }
    hrefs.removeDuplicates();
    return hrefs;
}

void typeInto(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

void pressKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class HelpWindowTest : public ::testing::Test {
  protected:
    void writeHelp(const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // A help viewer that records warnings instead of showing a box.
    std::unique_ptr<QtHelp> makeHelp(const QString& file) {
        auto help = std::make_unique<QtHelp>(nullptr, file);
        help->setWarningHook([this](std::string_view text) { warnings.emplace_back(text); });
        return help;
    }

    QString currentTitle(const QtHelp& help) const {
        const HelpTopic* topic = help.window()->currentTopic();
        return topic == nullptr ? QStringLiteral("<none>") : QString::fromStdString(topic->title);
    }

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
    ASSERT_EQ(links.size(), static_cast<qsizetype>(window.book().topics().size() - 1));
    for (const QString& href : links) {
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
        EXPECT_EQ(window.displayButton()->isEnabled(), item != nullptr);
    }

    // Up and Down in the edit walk the list and show the keyword picked.
    window.keywordEdit()->setText(QStringLiteral("banana"));
    pressKey(window.keywordEdit(), Qt::Key_Down);
    ASSERT_NE(window.keywordList()->currentItem(), nullptr);
    EXPECT_EQ(window.keywordList()->currentItem()->text(), QStringLiteral("cherry"));
    EXPECT_EQ(window.keywordEdit()->text(), QStringLiteral("cherry"));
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
    EXPECT_EQ(window.currentTopic(), nullptr);
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("Second place")));
    const QStringList links = anchorsOf(window.browser());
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
    EXPECT_TRUE(text.contains(QStringLiteral("Tags <b>bold</b> & \"quotes\" %1 %2")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("<a href=\"kvtopic:1\">fake</a> dead link <i>real</i>")))
        << text.toStdString();
    EXPECT_EQ(anchorsOf(browser), QStringList{topicUrl(1).toString()});
}

TEST_F(HelpWindowTest, MissingFileWarnsAndTheFileIsReadAgainOnOpen) {
    auto help = makeHelp(path);
    help->contents();
    help->keywordSearch("anything");
    const std::string expected = "The help file " + path.toStdString() + " can not be opened.";
    EXPECT_EQ(warnings, (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(help->window(), nullptr);

    writeHelp("@topic a\n@title Version one\n");
    help->contents();
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Version one"));

    // The same topic again, so the page itself must be rendered anew.
    writeHelp("@topic a\n@title Version two\n");
    help->contents();
    EXPECT_EQ(currentTitle(*help), QStringLiteral("Version two"));
    EXPECT_EQ(help->window()->browser()->toPlainText().trimmed(), QStringLiteral("Version two"));

    ASSERT_TRUE(QFile::remove(path));
    help->contents();
    EXPECT_EQ(warnings.size(), 3u);
}

TEST_F(HelpWindowTest, FileWithoutTopicsOpensAndSaysSo) {
    writeHelp("# nothing here\n");
    auto help = makeHelp(path);
    help->contents();
    help->keywordSearch("x");
    ASSERT_NE(help->window(), nullptr);
    EXPECT_TRUE(help->window()->isVisible());
    EXPECT_EQ(help->window()->currentTopic(), nullptr);
    EXPECT_TRUE(help->window()->browser()->toPlainText().contains(QStringLiteral("no topics")));
    help->window()->displaySelectedKeyword();
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace kv::qt
