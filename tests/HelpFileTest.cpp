/*
 * Feeds small help texts to parseHelpFile and checks the HelpBook that comes back: topics in file
 * order, bodies split into blocks of spans, the contents topic and the merged keyword index. The
 * lookups give a position that may be missing, so a test goes from a keyword to a place in
 * index(), and from there through the entry's topic numbers to topics(). Small helpers flatten
 * these structures into plain vectors that compare in one step. The last tests load the program's
 * own help file through loadHelpFile and check that its links and keywords hold together.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "help/HelpFile.h"

namespace kv {
namespace {

using Spans = std::vector<std::pair<std::string, std::string>>;  // text, target

// Drops the span type so that a whole block compares against a literal list. An empty second
// string means plain text, not a link.
Spans spansOf(const HelpBlock& block) {
    Spans out;
    for (const HelpSpan& span : block.spans) {
        out.emplace_back(span.text, span.target);
    }
    return out;
}

// Keeps the order of topics(), so a comparison checks the order in the file as well as the ids.
std::vector<std::string> idsOf(const HelpBook& book) {
    std::vector<std::string> ids;
    for (const HelpTopic& topic : book.topics()) {
        ids.push_back(topic.id);
    }
    return ids;
}

// Keeps the order of index(), so a comparison checks the sorting as well as the words.
std::vector<std::string> keywordsOf(const HelpBook& book) {
    std::vector<std::string> words;
    for (const HelpIndexEntry& entry : book.index()) {
        words.push_back(entry.keyword);
    }
    return words;
}

TEST(HelpFile, TopicsWithTitlesKeywordsAndBody) {
    const HelpBook book = parseHelpFile(
        "# comment before any topic\n"
        "text before any topic is ignored\n"
        "@topic first\n"
        "@title The First\n"
        "@keywords one;  two words ; ;three\n"
        "\n"
        "A paragraph\n"
        "over two lines.\n"
        "\n"
        "- item one\n"
        "  continued\n"
        "- item two\n"
        "-not an item\n"
        "# a comment inside\n"
        "@unknown stays text\n"
        "@topic second\n"
        "@keywords four\n"
        "@keywords five\n"
        "Body.\n");
    // Fatal on a mismatch, because the lines below index topics 0 and 1 directly.
    ASSERT_EQ(idsOf(book), (std::vector<std::string>{"first", "second"}));
    const HelpTopic& first = book.topics()[0];
    EXPECT_EQ(first.title, "The First");
    EXPECT_EQ(first.keywords, (std::vector<std::string>{"one", "two words", "three"}));
    // The blank line ends the paragraph, and each "- " starts an item. The other lines join the
    // block before them, which leaves three blocks.
    ASSERT_EQ(first.body.size(), 3u);
    EXPECT_EQ(first.body[0].kind, HelpBlock::Kind::Paragraph);
    EXPECT_EQ(spansOf(first.body[0]), (Spans{{"A paragraph over two lines.", ""}}));
    EXPECT_EQ(first.body[1].kind, HelpBlock::Kind::Item);
    EXPECT_EQ(spansOf(first.body[1]), (Spans{{"item one continued", ""}}));
    EXPECT_EQ(first.body[2].kind, HelpBlock::Kind::Item);
    // Three rules meet in this item: a dash without a blank after it starts no item, a comment
    // line vanishes without ending the block, and an unknown "@" word stays as text. Lines are
    // joined with one blank.
    EXPECT_EQ(spansOf(first.body[2]), (Spans{{"item two -not an item @unknown stays text", ""}}));

    const HelpTopic& second = book.topics()[1];
    EXPECT_EQ(second.title, "second");  // no title: the id stands in
    // Two @keywords lines in one topic add up; the second does not replace the first.
    EXPECT_EQ(second.keywords, (std::vector<std::string>{"four", "five"}));
    // Compares addresses, so contentsTopic() must point into the book's own topics. Without a
    // @contents mark the first topic is taken.
    EXPECT_EQ(book.contentsTopic(), &first);
}

TEST(HelpFile, ContentsMarkChoosesTheTopic) {
    // The mark belongs to the topic it stands in, here b at position 1. The second mark, in
    // capitals under c, does not move it.
    const HelpBook book = parseHelpFile("@topic a\n@topic b\n@contents\n@topic c\n@CONTENTS\n");
    ASSERT_NE(book.contentsTopic(), nullptr);
    EXPECT_EQ(book.contentsTopic()->id, "b");
    EXPECT_EQ(book.contentsPosition(), 1u);
}

TEST(HelpFile, LineEndsOfEveryKindAndByteOrderMark) {
    // The three texts use CR LF after a byte order mark, CR alone and LF alone. The first has no
    // line end after its last line, which must still be read.
    for (const char* text :
         {"\xEF\xBB\xBF@topic x\r\n@title T\r\nline 1\r\nline 2",
          "@topic x\r@title T\rline 1\rline 2\r", "@topic x\n@title T\nline 1\nline 2\n"}) {
        const HelpBook book = parseHelpFile(text);
        ASSERT_EQ(idsOf(book), (std::vector<std::string>{"x"})) << text;
        EXPECT_EQ(book.topics()[0].title, "T");
        ASSERT_EQ(book.topics()[0].body.size(), 1u);
        EXPECT_EQ(spansOf(book.topics()[0].body[0]), (Spans{{"line 1 line 2", ""}}));
    }
}

// In the expected spans a link has a target. Its text is empty when the link gives no label of its
// own, as in "[[a]]".
struct SpanCase {
    const char* line;
    Spans spans;
};

TEST(HelpFile, LinksInText) {
    // Brackets that form no link stay as text, such as "[[]]", a link with no target or one never
    // closed. In "[[a [[b]]" the later opening counts, so "[[a " is text and b is the target.
    // Blanks around target and label are trimmed.
    const std::vector<SpanCase> cases = {
        {"See [[a]] now", {{"See ", ""}, {"", "a"}, {" now", ""}}},
        {"[[a|The A]]", {{"The A", "a"}}},
        {"[[ a | spaced ]].", {{"spaced", "a"}, {".", ""}}},
        {"[[a]][[b|B]]", {{"", "a"}, {"B", "b"}}},
        {"[[]] and [[|x]]", {{"[[]] and [[|x]]", ""}}},
        {"open [[ only", {{"open [[ only", ""}}},
        {"[[a [[b]]", {{"[[a ", ""}, {"", "b"}}},
        {"]] [[c]]", {{"]] ", ""}, {"", "c"}}},
        {"a | b ]]", {{"a | b ]]", ""}}},
    };
    for (const SpanCase& c : cases) {
        // The topic line is needed because text before the first topic is dropped.
        const HelpBook book = parseHelpFile(std::string("@topic t\n") + c.line + "\n");
        ASSERT_EQ(book.topics().size(), 1u) << c.line;
        ASSERT_EQ(book.topics()[0].body.size(), 1u) << c.line;
        EXPECT_EQ(spansOf(book.topics()[0].body[0]), c.spans) << c.line;
    }
}

TEST(HelpFile, EmptyAndTopiclessInput) {
    for (const char* text : {"", "\n\n", "# only comments\n", "no topic here\n@title T\n"}) {
        const HelpBook book = parseHelpFile(text);
        EXPECT_TRUE(book.empty()) << text;
        EXPECT_EQ(book.contentsTopic(), nullptr);
        EXPECT_TRUE(book.index().empty());
        // An empty prefix matches the first entry of a filled index, so an empty index has to be
        // told apart here.
        EXPECT_FALSE(book.findKeywordPrefix(""));
        EXPECT_FALSE(book.findTopic("T"));
    }
}

TEST(HelpFile, GarbageNeverBreaksTheBook) {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        // A fixed formula gives the same bytes on each run, so a failure can be repeated: i = 0
        // gives 0, i = 1 gives 239 and i = 13 gives 36.
        bytes += static_cast<char>((i * 7919 + i / 13) % 256);
    }
    // The input with zero bytes passes its length of 16, since a string built from the pointer
    // alone would end at the first zero, right after "@topic".
    const std::vector<std::string> inputs = {
        bytes,
        std::string("@topic\0x\n\0\0[[\n]]", 16),
        "@topic\n@title\n@keywords ;;;\n[[|]]\n",
        "@topic a\n@topic a\n@keywords k\n@topic A\n@keywords K\n",
        std::string(10000, '[') + std::string(10000, ']'),
        "@@@@\n@\n@ topic x\n- \n-\n",
        "@topic " + bytes.substr(0, 200) + "\n@keywords " + bytes.substr(200, 300),
    };
    // No exact result is expected here, just the rules callers lean on: titles and keywords are
    // not empty, and an index entry names at least one topic that exists.
    for (const std::string& text : inputs) {
        const HelpBook book = parseHelpFile(text);
        for (const HelpTopic& topic : book.topics()) {
            EXPECT_FALSE(topic.title.empty());
        }
        for (const HelpIndexEntry& entry : book.index()) {
            EXPECT_FALSE(entry.keyword.empty());
            ASSERT_FALSE(entry.topics.empty());
            for (std::size_t t : entry.topics) {
                EXPECT_LT(t, book.topics().size());
            }
        }
        // The contents position is checked against the topics only when there are some, as no
        // position can be below a size of 0.
        if (!book.empty()) {
            EXPECT_LT(book.contentsPosition(), book.topics().size());
        }
    }
    // Topics without an id are kept but cannot be looked up by it.
    const HelpBook untitled = parseHelpFile("@topic\nbody\n");
    ASSERT_EQ(untitled.topics().size(), 1u);
    EXPECT_EQ(untitled.topics()[0].title, "Untitled topic");
    // An empty id must not match the topic whose own id is empty.
    EXPECT_FALSE(untitled.findTopic(""));
}

TEST(HelpFile, TopicLookupIgnoresCaseAndTakesTheFirst) {
    const HelpBook book = parseHelpFile("@topic Alpha\n@topic beta\n@topic ALPHA\n");
    // "Alpha" at 0 and "ALPHA" at 2 both match; the earlier one is taken.
    EXPECT_EQ(book.findTopic("alpha"), 0u);
    EXPECT_EQ(book.findTopic("BETA"), 1u);
    EXPECT_FALSE(book.findTopic("gamma"));
}

TEST(HelpFile, IndexSortedWithoutRegardToCaseAndMerged) {
    const HelpBook book = parseHelpFile(
        "@topic one\n@keywords beta; Alpha; gamma; alpha\n"
        "@topic two\n@keywords ALPHA; Delta; _under; 9 nine\n");
    // The order follows lower case: "9" is 0x39, "_" is 0x5F and "a" is 0x61. Compared in upper
    // case, "_" would come after the letters, since "A" is 0x41.
    EXPECT_EQ(keywordsOf(book),
              (std::vector<std::string>{"9 nine", "_under", "Alpha", "beta", "Delta", "gamma"}));
    const auto alpha = book.findKeyword("alpha");
    const auto delta = book.findKeyword("delta");
    ASSERT_TRUE(alpha && delta);
    EXPECT_EQ(book.index()[*alpha].keyword, "Alpha");  // spelt as first given
    // Topic one gives the word twice in different case, yet position 0 appears once. Topic two
    // adds position 1 to the same entry.
    EXPECT_EQ(book.index()[*alpha].topics, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(book.index()[*delta].topics, (std::vector<std::size_t>{1}));
}

struct LookupCase {
    const char* typed;
    const char* exact;   // nullptr: no entry equals it
    const char* prefix;  // nullptr: no entry starts with it
};

TEST(HelpFile, KeywordLookupExactAndPrefix) {
    const HelpBook book = parseHelpFile(
        "@topic a\n@keywords Page Setup Dialog; page setup; Printing; Print\n"
        "@topic b\n@keywords File List Dialog; files; Zebra\n");
    // The sorted index runs File List Dialog, files, page setup, Page Setup Dialog, Print,
    // Printing, Zebra. A prefix takes the first entry that starts with it, so "prin" gives Print
    // and the empty text gives File List Dialog. "Zebras" is longer than the entry and matches
    // nothing.
    const std::vector<LookupCase> cases = {
        {"Print", "Print", "Print"},
        {"PRINTING", "Printing", "Printing"},
        {"print", "Print", "Print"},
        {"prin", nullptr, "Print"},
        {"page s", nullptr, "page setup"},
        {"Page Setup D", nullptr, "Page Setup Dialog"},
        {"file list dialog", "File List Dialog", "File List Dialog"},
        {"f", nullptr, "File List Dialog"},
        {"", nullptr, "File List Dialog"},
        {"zz", nullptr, nullptr},
        {"Zebras", nullptr, nullptr},
        {"a", nullptr, nullptr},
    };
    for (const LookupCase& c : cases) {
        const auto exact = book.findKeyword(c.typed);
        const auto prefix = book.findKeywordPrefix(c.typed);
        if (c.exact == nullptr) {
            EXPECT_FALSE(exact) << c.typed;
        } else {
            ASSERT_TRUE(exact) << c.typed;
            EXPECT_EQ(book.index()[*exact].keyword, c.exact);
        }
        if (c.prefix == nullptr) {
            EXPECT_FALSE(prefix) << c.typed;
        } else {
            ASSERT_TRUE(prefix) << c.typed;
            EXPECT_EQ(book.index()[*prefix].keyword, c.prefix);
        }
    }
}

TEST(HelpFile, LoadReadsAFileAndRefusesWhatIsNotOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("some.hlp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("@topic t\r\n@title Loaded\r\n");
    // Closing writes out what QFile still buffers, which must happen before the file is opened
    // again by its path.
    file.close();

    const auto book = loadHelpFile(path.toStdString());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->topics().size(), 1u);
    EXPECT_EQ(book->topics()[0].title, "Loaded");

    EXPECT_FALSE(loadHelpFile(dir.filePath(QStringLiteral("missing.hlp")).toStdString()));
    // A folder is refused like a missing file, although its path exists.
    EXPECT_FALSE(loadHelpFile(dir.path().toStdString()));
    EXPECT_FALSE(loadHelpFile(""));
}

// The program's own help file.
class RealHelpFile : public ::testing::Test {
  protected:
    void SetUp() override {
        auto loaded = loadHelpFile(KV_TEST_HELP_FILE);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // loaded book.
        ASSERT_TRUE(loaded) << KV_TEST_HELP_FILE;
        book = std::move(*loaded);
    }

    // Gives the title of the one topic behind a keyword. An unknown keyword and one shared by
    // several topics both give a text that no title equals, so the comparison in the test fails
    // and prints it.
    std::string topicFor(const char* keyword) const {
        const auto entry = book.findKeyword(keyword);
        if (!entry || book.index()[*entry].topics.size() != 1) {
            return "<none or several>";
        }
        return book.topics()[book.index()[*entry].topics.front()].title;
    }

    HelpBook book;
};

TEST_F(RealHelpFile, DialogKeywordsLeadToTheirTopics) {
    EXPECT_EQ(topicFor("File List Dialog"), "File List Dialog");
    EXPECT_EQ(topicFor("Page Setup Dialog"), "Page Setup Dialog");
    EXPECT_EQ(topicFor("file list dialog"), "File List Dialog");
    EXPECT_EQ(topicFor("Add Folder Dialog"), "Add Folder Dialog");
}

TEST_F(RealHelpFile, EveryLinkResolvesAndContentsReachesEveryTopic) {
    ASSERT_NE(book.contentsTopic(), nullptr);
    EXPECT_EQ(book.contentsTopic()->id, "contents");
    // Holds positions rather than ids, so two links from the contents page to one topic count
    // once.
    std::set<std::size_t> fromContents;
    for (std::size_t t = 0; t < book.topics().size(); ++t) {
        const HelpTopic& topic = book.topics()[t];
        EXPECT_FALSE(topic.body.empty()) << topic.id;
        EXPECT_GE(topic.keywords.size(), 3u) << topic.id;
        for (const HelpBlock& block : topic.body) {
            for (const HelpSpan& span : block.spans) {
                if (span.target.empty()) {
                    continue;
                }
                const auto to = book.findTopic(span.target);
                EXPECT_TRUE(to) << topic.id << " links to " << span.target;
                // Links on other pages have to resolve too, but they do not count as reached from
                // the contents.
                if (to && t == book.contentsPosition()) {
                    fromContents.insert(*to);
                }
            }
        }
    }
    // The two checks work together: with five topics and the contents at 0, four entries without 0
    // must be 1, 2, 3 and 4. The subtraction cannot wrap, because a contents topic was found
    // above.
    EXPECT_EQ(fromContents.size(), book.topics().size() - 1);
    EXPECT_FALSE(fromContents.contains(book.contentsPosition()));
}

}  // namespace
}  // namespace kv
