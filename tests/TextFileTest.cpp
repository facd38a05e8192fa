#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/Failure.h"
#include "search/TextFile.h"

namespace {

using Lines = std::vector<std::string>;

Lines readAll(const std::string& path, std::size_t bufferSize) {
    kv::TextReader reader(bufferSize);
    EXPECT_TRUE(reader.open(path));
    Lines lines;
    while (!reader.atEnd()) {
        lines.emplace_back(reader.readLine());
    }
    return lines;
}

struct ReadCase {
    std::string bytes;
    Lines lines;
};

std::string s(const char* p, std::size_t n) {
    return std::string(p, n);
}

const std::vector<ReadCase> kReadCases = {
    {"", {}},
    {"abc", {"abc"}},
    {"abc\r\n", {"abc"}},
    {"a\r\nb\r\n", {"a", "b"}},
    {"a\rb", {"a", "b"}},
    {"x\r", {"x"}},
    // A lone LF ends a line too, so LF files read line by line.
    {"a\nb\n", {"a", "b"}},
    {"a\r\n\n", {"a", ""}},
    {"a\n\r", {"a", ""}},
    {"a\r\r\nb", {"a", "", "b"}},
    {"\r\n\r\nx", {"", "", "x"}},
    // 0x1A ends the file, also in the middle of a line.
    {"ab\x1A"
     "cd\r\n",
     {"ab"}},
    {"\x1A"
     "abc",
     {}},
    {"a\r\n\x1A"
     "b",
     {"a"}},
    {s("a\0b\r\n", 5), {s("a\0b", 3)}},
    {"long line without end but longer than small buffers",
     {"long line without end but longer than small buffers"}},
};

TEST(TextReader, ReadsLinesByTheRuleAtEveryBufferEdge) {
    kvtest::TempDir dir;
    for (const ReadCase& c : kReadCases) {
        const std::string path = dir.write("f.txt", c.bytes);
        // Small buffers put every byte, CR before LF included, at an edge.
        for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 64u * 1024u}) {
            EXPECT_EQ(readAll(path, size), c.lines) << "bytes '" << c.bytes << "' buffer " << size;
        }
    }
}

TEST(TextReader, ReadLineAtTheEndGivesAnEmptyLine) {
    kvtest::TempDir dir;
    kv::TextReader reader;
    ASSERT_TRUE(reader.open(dir.write("f.txt", "only\r\n")));
    EXPECT_EQ(reader.readLine(), "only");
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_TRUE(reader.atEnd());
}

TEST(TextReader, RefusesWhatIsNotARegularFileWithoutBlocking) {
    kvtest::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kv::TextReader reader;
    for (const std::string& path :
         {dir.file("missing.txt"), dir.path(), fifo, std::string("/dev/zero"), std::string("")}) {
        EXPECT_FALSE(reader.open(path)) << path;
        EXPECT_FALSE(reader.isOpen());
    }
}

TEST(TextReader, AReadFailureIsReportedWithThePath) {
    // Reading this file at offset 0 fails with an I/O error.
    kv::TextReader reader;
    ASSERT_TRUE(reader.open("/proc/self/mem"));
    try {
        (void)reader.atEnd();
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("/proc/self/mem"), std::string::npos) << f.what();
    }
}

TEST(TextWriter, WritesLinesWithCrLf) {
    kvtest::TempDir dir;
    const std::string path = dir.write("out.txt", "old content that must go");
    kv::TextWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.writeLine("12:/a b.txt");
    writer.writeLine("");
    writer.writeLine(std::string(100 * 1024, 'x'));  // more than the buffer
    writer.writeLine("end");
    writer.close();
    EXPECT_EQ(kvtest::readFile(path),
              "12:/a b.txt\r\n\r\n" + std::string(100 * 1024, 'x') + "\r\nend\r\n");
}

TEST(TextWriter, AFailedWriteIsAStreamWriteError) {
    kv::TextWriter writer;
    ASSERT_TRUE(writer.open("/dev/full"));
    try {
        for (int i = 0; i < 10000; ++i) {
            writer.writeLine("some text to fill the buffer");
        }
        writer.close();
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_STREQ(f.what(), "Stream write error");
    }
}

TEST(ErrorReport, AppendsAFullStopAfterCharactersThatSortAfterIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Stream write error", "Stream write error."},
        {"Cannot open file /a/b.kvl", "Cannot open file /a/b.kvl."},
        {"Code 7", "Code 7."},
        {"Ends with a slash/", "Ends with a slash/."},
        {"Already a sentence.", "Already a sentence."},
        {"Question!", "Question!"},
        {"Comma,", "Comma,"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(kv::errorReportText(message), shown) << message;
    }
}

}  // namespace
