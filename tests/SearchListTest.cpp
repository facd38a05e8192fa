/*
 * Pins down the text rules for search list entries and list documents, first on plain strings,
 * then through real files. Entries are appended to a SearchList or loaded into it, saved, and the
 * bytes on disk or the reloaded entries compared, so reading and writing are checked against each
 * other. Failures are told apart by the exact text of kv::Failure. Each test that touches the disk
 * makes its own folder and list, so the tests share no state and need no order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "lists/ListDocument.h"
#include "lists/SearchList.h"
#include "platform/Failure.h"

namespace {

using Entries = std::vector<std::string>;

TEST(EntryRules, PathOfEachEntryForm) {
    struct Case {
        std::string entry, extracted, path;
    };
    // The path starts after the first '=', whatever stands before it: "File=a=b.txt" gives
    // "a=b.txt" and "==" gives "=". Blanks are kept. Extraction gives an empty string both without
    // a '=' and with nothing after it; EntryFilePath then falls back to the whole entry, so
    // "File=" is its own path.
    const std::vector<Case> cases = {
        {"File=/lists/a.txt", "/lists/a.txt", "/lists/a.txt"},
        {"/lists/a.txt", "", "/lists/a.txt"},
        {"Src=/d/b.txt", "/d/b.txt", "/d/b.txt"},
        {"File=a=b.txt", "a=b.txt", "a=b.txt"},
        {"File= /c.txt", " /c.txt", " /c.txt"},
        {"File=", "", "File="},
        {"=x", "x", "x"},
        {"==", "=", "="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::ExtractEntryPath(c.entry), c.extracted) << c.entry;
        EXPECT_EQ(kv::EntryFilePath(c.entry), c.path) << c.entry;
    }
}

TEST(ListDocumentFormat, SplitsLinesAtEveryLineEnd) {
    // CR LF is one line end, but CR or LF alone is one too: "a\r\r\nb" holds two ends and gives
    // "a", "" and "b". An end closing the text adds no further entry. A zero byte ends the
    // document, so "Fi" is the last entry there; those strings carry a length because a plain
    // literal would stop at that byte.
    const std::vector<std::pair<std::string, Entries>> cases = {
        {"", {}},
        {"File=a\r\nFile=b\r\n", {"File=a", "File=b"}},
        {"File=a\nFile=b\n", {"File=a", "File=b"}},
        {"File=a\rFile=b\r", {"File=a", "File=b"}},
        {"File=a\r\nFile=b", {"File=a", "File=b"}},
        {"File=a\r\n\r\nFile=b\r\n", {"File=a", "", "File=b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {std::string("File=a\r\nFi\0le=b\r\nFile=c", 22), {"File=a", "Fi"}},
        {std::string("\0abc", 4), {}},
    };
    for (const auto& [bytes, entries] : cases) {
        EXPECT_EQ(kv::parseListDocument(bytes), entries) << bytes;
    }
}

Entries entriesOf(const kv::SearchList& list) {
    Entries out;
    for (std::size_t i = 0; i < list.count(); ++i) {
        out.push_back(list.entry(i));
    }
    return out;
}

TEST(SearchList, LoadsAndSavesLineForLineWithCrLf) {
    kvtest::TempDir dir;
    const std::string path = dir.write("list.kvl", "File=/a.txt\n\n/b.txt\nSrc=/c.txt");
    kv::SearchList list;
    list.loadFromFile(path);
    EXPECT_EQ(entriesOf(list), (Entries{"File=/a.txt", "", "/b.txt", "Src=/c.txt"}));
    const std::string out = dir.file("out.kvl");
    list.saveToFile(out);
    EXPECT_EQ(kvtest::readFile(out), "File=/a.txt\r\n\r\n/b.txt\r\nSrc=/c.txt\r\n");
    // An empty list must give an empty file: a lone CR LF would load as one empty entry.
    list.clear();
    list.saveToFile(out);
    EXPECT_EQ(kvtest::readFile(out), "");
    list.loadFromFile(out);
    EXPECT_EQ(list.count(), 0u);
}

// An entry holding a line end would come back as two entries, the second
// naming a file never listed: a document never gets one.
TEST(SearchList, AnEntryWithALineEndIsNeverWrittenToADocument) {
    kvtest::TempDir dir;
    kv::SearchList list;
    // An offending entry is left out whole, not cut at its line end. A single CR is enough, since
    // the parser ends a line there.
    for (const char* e :
         {"File=/a.txt", "File=/b\nFile=/etc/shadow", "File=/c\r", "\r\n", "File=/d.txt"}) {
        list.append(e);
    }
    const std::string out = dir.file("out.kvl");
    list.saveToFile(out);
    EXPECT_EQ(kvtest::readFile(out), "File=/a.txt\r\nFile=/d.txt\r\n");
    list.loadFromFile(out);
    EXPECT_EQ(entriesOf(list), (Entries{"File=/a.txt", "File=/d.txt"}));
}

TEST(SearchList, HasNoLimitOnEntriesOrTheirLength) {
    kvtest::TempDir dir;
    kv::SearchList list;
    const std::string longEntry = "File=/" + std::string(10000, 'p');
    list.append(longEntry);
    // With the long entry this makes 70001, more than a 16-bit count can hold; the last one,
    // f69999, sits at index 70000.
    for (int i = 0; i < 70000; ++i) {
        list.append("File=/f" + std::to_string(i));
    }
    const std::string path = dir.file("big.kvl");
    list.saveToFile(path);
    kv::SearchList back;
    back.loadFromFile(path);
    ASSERT_EQ(back.count(), 70001u);
    EXPECT_EQ(back.entry(0), longEntry);
    EXPECT_EQ(back.entry(70000), "File=/f69999");
}

TEST(SearchList, AFailedLoadLeavesTheListAsItWas) {
    kvtest::TempDir dir;
    kv::SearchList list;
    list.append("File=/keep.txt");
    // Two ways to fail: a name that does not exist, and a folder where a file is expected.
    for (const std::string& path : {dir.file("missing.kvl"), dir.path()}) {
        try {
            list.loadFromFile(path);
            FAIL() << "no failure for " << path;
        } catch (const kv::Failure& f) {
            EXPECT_EQ(std::string(f.what()), "Cannot open file " + path);
        }
        EXPECT_EQ(entriesOf(list), Entries{"File=/keep.txt"});
    }
}

TEST(SearchList, ASaveThatCannotCreateTheFileReportsItAndWritesNothing) {
    kvtest::TempDir dir;
    kv::SearchList list;
    list.append("File=/a.txt");
    for (const std::string& path : {dir.file("no/such/folder/l.kvl"), dir.path()}) {
        try {
            list.saveToFile(path);
            FAIL() << "no failure for " << path;
        } catch (const kv::Failure& f) {
            EXPECT_EQ(std::string(f.what()), "Cannot create file " + path);
        }
    }
}

TEST(SearchList, SavingReplacesTheWholeFileAndKeepsItsMode) {
    kvtest::TempDir dir;
    // The old file is 5002 bytes and the new text 15, so a tail left from the old one would show.
    const std::string path = dir.write("l.kvl", std::string(5000, 'o') + "\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    kv::SearchList list;
    list.append("File=/new.txt");
    list.saveToFile(path);
    EXPECT_EQ(kvtest::readFile(path), "File=/new.txt\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(SearchList, SavingThroughALinkReplacesTheFileItPointsAt) {
    kvtest::TempDir dir;
    const std::string real = dir.write("real.kvl", "old\r\n");
    const std::string link = dir.file("link.kvl");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    kv::SearchList list;
    list.append("File=/x");
    list.saveToFile(link);
    EXPECT_EQ(kvtest::readFile(real), "File=/x\r\n");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the regular file
    // behind.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(ListDocument, CaptionIsTheTextAfterTheLastSlash) {
    EXPECT_EQ(kv::fileNamePart("/home/u/lists/work.kvl"), "work.kvl");
    EXPECT_EQ(kv::fileNamePart("work.kvl"), "work.kvl");
    // Only '/' separates folders; colons and backslashes are ordinary characters of a name.
    EXPECT_EQ(kv::fileNamePart("a:b\\c.kvl"), "a:b\\c.kvl");
    EXPECT_EQ(kv::fileNamePart("/dir/"), "");
}

}  // namespace
