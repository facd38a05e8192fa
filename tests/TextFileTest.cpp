/*
 * Checks the text reader at its edges and the punctuation of error messages. Opening and reading
 * fail differently: open returns false for a path it refuses, while a read that fails later throws
 * kv::Failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/Failure.h"
#include "search/TextFile.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TextReader, ReadLineAtTheEndGivesAnEmptyLine) {
    kvtest::TempDir dir;
    kv::TextReader reader(kv::bestKernel());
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
    kv::TextReader reader(kv::bestKernel());
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test;
    // /dev/zero would open but never end.
    for (const std::string& path :
         {dir.file("missing.txt"), dir.path(), fifo, std::string("/dev/zero"), std::string("")}) {
        EXPECT_FALSE(reader.open(path)) << path;
        EXPECT_FALSE(reader.isOpen());
    }
}

TEST(TextReader, AReadFailureIsReportedWithThePath) {
    // Reading this file at offset 0 fails with an I/O error.
    kv::TextReader reader(kv::bestKernel());
    // The open succeeds, so the failure can only come from the first read, which atEnd sets off.
    ASSERT_TRUE(reader.open("/proc/self/mem"));
    try {
        (void)reader.atEnd();
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("/proc/self/mem"), std::string::npos) << f.what();
    }
}

TEST(ErrorReport, AppendsAFullStopAfterCharactersThatSortAfterIt) {
    // The full stop is 2E in ASCII. The slash (2F), digits and letters sort after it and get one
    // added; the exclamation mark (21) and comma (2C) sort before it and are left alone, as are a
    // final full stop and an empty message.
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
