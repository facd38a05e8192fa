#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "platform/Failure.h"
#include "platform/SaveFile.h"

namespace {

int filesIn(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

TEST(SaveFile, TheOldFileStaysWholeUntilTheWriteIsCommitted) {
    kvtest::TempDir dir;
    const std::string path = dir.write("doc.kvl", "previous\r\n");
    {
        kv::SaveFile file(path);
        ASSERT_TRUE(file.open());
        file.write(std::string(200 * 1024, 'n'));  // past the buffer: really on disk
        EXPECT_EQ(kvtest::readFile(path), "previous\r\n");
        // Abandoned without commit, as when a later write fails.
    }
    EXPECT_EQ(kvtest::readFile(path), "previous\r\n");
    EXPECT_EQ(filesIn(dir.path()), 1);

    kv::SaveFile file(path);
    ASSERT_TRUE(file.open());
    file.write("new\r\n");
    file.commit();
    EXPECT_EQ(kvtest::readFile(path), "new\r\n");
    EXPECT_EQ(filesIn(dir.path()), 1);
}

TEST(SaveFile, CreatesANewFileInTheCurrentFolderByBareName) {
    kvtest::TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        kv::SaveFile file("bare.kvl");
        ASSERT_TRUE(file.open());
        file.write("x");
        file.commit();
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(kvtest::readFile(dir.file("bare.kvl")), "x");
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

}  // namespace
