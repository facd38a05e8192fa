// The lines around a record read again from its file: one table of files,
// each read at small and large buffers with every kernel this processor runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CompressedFixtures.h"
#include "TestFiles.h"
#include "search/ContextReader.h"
#include "search/Kernel.h"

namespace {

using kv::ContextResult;
using Status = ContextResult::Status;

// A line the reader should give back: its number counted from 1, its text without the line end,
// and whether the text stops short of the line's end.
struct Want {
    std::int64_t number;
    std::string text;
    bool cut = false;
};

struct ContextCase {
    const char* name;
    std::string bytes;
    std::int64_t line;
    int before;
    int after;
    std::size_t maxLine;
    Status status;
    std::vector<Want> lines;
};

// Both ends are included, and the last line gets an end too: numbered(1, 3, "\n") is
// "line1\nline2\nline3\n".
std::string numbered(int from, int to, const char* end) {
    std::string s;
    for (int i = from; i <= to; ++i) {
        s += "line" + std::to_string(i) + end;
    }
    return s;
}

std::vector<ContextCase> cases() {
    const std::string tenLf = numbered(1, 10, "\n");
    return {
        {"middle",
         tenLf,
         5,
         2,
         2,
         100,
         Status::Ok,
         {{3, "line3"}, {4, "line4"}, {5, "line5"}, {6, "line6"}, {7, "line7"}}},
        {"first line",
         tenLf,
         1,
         3,
         3,
         100,
         Status::Ok,
         {{1, "line1"}, {2, "line2"}, {3, "line3"}, {4, "line4"}}},
        {"last line",
         tenLf,
         10,
         3,
         3,
         100,
         Status::Ok,
         {{7, "line7"}, {8, "line8"}, {9, "line9"}, {10, "line10"}}},
        {"no final line end", "a\nb\nc", 3, 1, 3, 100, Status::Ok, {{2, "b"}, {3, "c"}}},
        {"CR LF and lone CR",
         "a\r\nb\rc\r\nd\r\n",
         2,
         1,
         2,
         100,
         Status::Ok,
         {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}},
        {"empty lines",
         "\n\r\n\rx\n",
         2,
         1,
         5,
         100,
         Status::Ok,
         {{1, ""}, {2, ""}, {3, ""}, {4, "x"}}},
        {"0x1A ends the file",
         "a\nb\x1A"
         "c\nd\n",
         2,
         1,
         3,
         100,
         Status::Ok,
         {{1, "a"}, {2, "b"}}},
        {"record beyond a 0x1A",
         "a\n\x1A"
         "b\nc\n",
         3,
         1,
         1,
         100,
         Status::Short,
         {}},
        {"file shorter than the record",
         tenLf,
         12,
         3,
         3,
         100,
         Status::Short,
         {{9, "line9"}, {10, "line10"}}},
        {"empty file", "", 1, 3, 3, 100, Status::Short, {}},
        {"long line cut",
         "s\n" + std::string(5000, 'x') + "y\nt\n",
         2,
         1,
         1,
         64,
         Status::Ok,
         {{1, "s"}, {2, std::string(64, 'x'), true}, {3, "t"}}},
        {"long line skipped before",
         std::string(5000, 'x') + "\nu\nv\nw\n",
         4,
         1,
         0,
         64,
         Status::Ok,
         {{3, "v"}, {4, "w"}}},
        {"long last line without end",
         "s\n" + std::string(3000, 'q'),
         2,
         1,
         1,
         10,
         Status::Ok,
         {{1, "s"}, {2, std::string(10, 'q'), true}}},
        {"line of exactly the bound", "abcd\nz\n", 1, 0, 1, 4, Status::Ok, {{1, "abcd"}, {2, "z"}}},
        {"CR LF at a buffer edge",
         numbered(1, 40, "\r\n"),
         30,
         3,
         3,
         100,
         Status::Ok,
         {{27, "line27"},
          {28, "line28"},
          {29, "line29"},
          {30, "line30"},
          {31, "line31"},
          {32, "line32"},
          {33, "line33"}}},
    };
}

TEST(ContextReader, TableOfFiles) {
    kvtest::TempDir dir;
    for (const ContextCase& c : cases()) {
        // Every row writes to the same name, so each file must be read with all kernels and
        // buffers before the next row replaces it.
        const std::string path = dir.write("f.txt", c.bytes);
        for (const kv::Kernel kernel : kv::supportedKernels()) {
            for (const std::size_t buffer : {std::size_t{16}, std::size_t{7}, std::size_t{65536}}) {
                SCOPED_TRACE(std::string(c.name) + " " + kv::kernelName(kernel) + " " +
                             std::to_string(buffer));
                kv::ContextRequest request;
                request.path = path;
                request.line = c.line;
                request.before = c.before;
                request.after = c.after;
                request.maxLineBytes = c.maxLine;
                request.bufferSize = buffer;
                const ContextResult r = kv::readContext(request, kernel);
                EXPECT_EQ(r.status, c.status);
                EXPECT_FALSE(r.changed);
                // Fatal, since the loop below indexes both vectors by the same i.
                ASSERT_EQ(r.lines.size(), c.lines.size());
                for (std::size_t i = 0; i < c.lines.size(); ++i) {
                    EXPECT_EQ(r.lines[i].number, c.lines[i].number) << i;
                    EXPECT_EQ(r.lines[i].text, c.lines[i].text) << i;
                    EXPECT_EQ(r.lines[i].cut, c.lines[i].cut) << i;
                    // Where the line lies: the whole line, for reading a cut one again.
                    const std::string whole =
                        c.bytes.substr(r.lines[i].begin, r.lines[i].end - r.lines[i].begin);
                    // begin and end are offsets into the file. In "long line cut" the second line
                    // spans 2 to 5003, 5001 bytes, while its text is the first 64 of them.
                    EXPECT_TRUE(whole.starts_with(r.lines[i].text)) << i;
                    // A line of just the bound is not cut: "abcd" with a bound of 4 has 4 bytes in
                    // the file and 4 in the text.
                    EXPECT_EQ(whole.size() > r.lines[i].text.size(), r.lines[i].cut) << i;
                    EXPECT_EQ(whole.find_first_of("\r\n\x1A"), std::string::npos) << i;
                }
                if (c.status == Status::Ok) {
                    EXPECT_EQ(r.lines.at(r.recordIndex).number, c.line);
                }
            }
        }
    }
}

TEST(ContextReader, ChangedAndUnreadableFiles) {
    kvtest::TempDir dir;
    const std::string path = dir.write("f.txt", "a\nb\nc\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file's modification time in nanoseconds since the epoch, the unit searchedAtNs is
    // compared in.
    const std::int64_t written =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;

    // An empty optional means the caller does not know the value, and what is not known must not
    // count as a change.
    struct Case {
        const char* name;
        std::optional<std::uint64_t> size;
        std::optional<std::int64_t> searchedAt;
        bool changed;
    };
    // The file has 6 bytes. Each of the last two rows differs in one respect only, the size or the
    // time, so either must be enough by itself to report a change.
    for (const Case& c : std::vector<Case>{
             {"nothing known", {}, {}, false},
             {"same size, searched after it was written", 6, written + 1, false},
             {"other size", 5, written + 1, true},
             {"written after the search began", 6, written - 1'000'000'000, true},
         }) {
        SCOPED_TRACE(c.name);
        kv::ContextRequest request;
        request.path = path;
        request.line = 2;
        request.size = c.size;
        request.searchedAtNs = c.searchedAt;
        const ContextResult r = kv::readContext(request, kv::bestKernel());
        // A changed file is still read: the flag comes along with the lines and does not replace
        // them.
        EXPECT_EQ(r.status, Status::Ok);
        EXPECT_EQ(r.changed, c.changed);
    }

    kv::ContextRequest gone;
    gone.path = dir.file("missing.txt");
    const ContextResult missing = kv::readContext(gone, kv::bestKernel());
    EXPECT_EQ(missing.status, Status::Unreadable);
    EXPECT_FALSE(missing.message.empty());

    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that waited would hang the test.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    gone.path = fifo;
    EXPECT_EQ(kv::readContext(gone, kv::bestKernel()).status, Status::Unreadable);

    // A directory exists and can be opened for reading, but it has no bytes to read, so it has to
    // be reported like a missing file.
    gone.path = dir.path();
    EXPECT_EQ(kv::readContext(gone, kv::bestKernel()).status, Status::Unreadable);
}

// The lines of the text the search read: a UTF-16 file's and a compressed
// file's are their decoded lines, numbered as the search numbered them;
// without decoding they are the bytes.
TEST(ContextReader, DecodedFilesGiveTheirTextsLines) {
    kvtest::TempDir dir;
    const std::string text = "alpha\r\nbeta hit\r\ngamma\r\ndelta\r\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The name is also the end of the file's name, as in fu16le.txt or f.gz. Both UTF-16 files
    // start with a BOM, the default of utf16.
    std::vector<Case> files = {
        {"u16le.txt", kvtest::utf16(u"alpha\r\nbeta hit\r\ngamma\r\ndelta\r\n", false)},
        {"u16be.txt", kvtest::utf16(u"alpha\r\nbeta hit\r\ngamma\r\ndelta\r\n", true)},
    };
    for (const kvtest::FormatCase& f : kvtest::kFormats) {
        files.push_back({f.extension, kvtest::compressed(text, f.format)});
    }
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        kv::ContextRequest request;
        request.path = dir.write(std::string("f") + c.name, c.bytes);
        request.line = 2;
        request.before = 1;
        request.after = 1;
        // Smaller than the eight bytes of "beta hit", so the record's line does not fit in one
        // buffer even once decoded.
        request.bufferSize = 7;
        const ContextResult r = kv::readContext(request, kv::bestKernel());
        ASSERT_EQ(r.status, Status::Ok);
        ASSERT_EQ(r.lines.size(), 3U);
        EXPECT_EQ(r.lines[0].text, "alpha");
        EXPECT_EQ(r.lines[1].text, "beta hit");
        EXPECT_EQ(r.lines[2].text, "gamma");

        request.decoding = kv::kBytesOnly;
        const ContextResult bytes = kv::readContext(request, kv::bestKernel());
        // The status is left open, because compressed bytes need not contain a second line. If a
        // first line is given, it starts with the BOM or the format's header and so cannot be
        // "alpha".
        EXPECT_TRUE(bytes.lines.empty() || bytes.lines[0].text != "alpha");
    }
}

// The record's line cut where it is held, its match further on: the line is
// held from a little before the match, on a character's start, so that the
// match is in sight; found across the pieces it is read in, and in decoded
// text too. A match within what is held keeps the line from its start.
TEST(ContextReader, ALongLineIsHeldWhereItsMatchIs) {
    kvtest::TempDir dir;
    // Far longer than the 100 bytes held and than either buffer, so a match behind it lies beyond
    // the first piece read.
    const std::string pad(5000, 'x');
    std::string accents;  // a hundred of U+00E9, two bytes each
    for (int i = 0; i < 100; ++i) {
        accents += "\xC3\xA9";
    }
    struct Case {
        const char* name;
        std::string line;    // the file's second line
        std::uint64_t from;  // where the held text should start
    };
    // With 100 bytes held, the text starts 25 bytes before a far match: at 4975 for one at 5000.
    // Behind the accents the match is at 5200, and 5175 is 175 bytes into two-byte characters, an
    // odd distance, hence 5176. A match at 10 ends at 16, well within the first 100 bytes, so the
    // start stays 0.
    const std::vector<Case> cases = {
        {"far match", pad + "NEEDLE" + std::string(300, 'y'), 5000 - 25},
        // 25 bytes before the match is the second byte of a character: on
        // to the next one.
        {"window inside a character", pad + accents + "NEEDLE", 5200 - 25 + 1},
        {"match at the line's end", pad + "NEEDLE", 5000 - 25},
        {"match within what is held", std::string(10, 'x') + "NEEDLE" + pad, 0},
        {"no match", pad + "hay", 0},
    };
    // Gives the match's offset within the piece and its length, or nothing. The edges are ignored
    // because a plain string matches the same way anywhere in a line.
    auto find = [](std::string_view piece, kv::LineEdges) {
        const std::size_t at = piece.find("NEEDLE");
        return at == std::string_view::npos
                   ? std::optional<std::pair<std::size_t, std::size_t>>{}
                   : std::optional<std::pair<std::size_t, std::size_t>>{{at, 6}};
    };
    for (const Case& c : cases) {
        const std::string bytes = "a\n" + c.line + "\nb\n";
        for (const bool gzip : {false, true}) {
            for (const std::size_t buffer : {std::size_t{16}, std::size_t{4096}}) {
                SCOPED_TRACE(std::string(c.name) + (gzip ? " gzip " : " ") +
                             std::to_string(buffer));
                kv::ContextRequest request;
                request.path =
                    gzip ? dir.write("f.gz", kvtest::compressed(bytes, kvtest::Format::Gzip))
                         : dir.write("f.txt", bytes);
                request.line = 2;
                request.before = 1;
                request.after = 1;
                request.maxLineBytes = 100;
                request.bufferSize = buffer;
                request.firstMatch = find;
                // One less than the length of "NEEDLE": a match split between two pieces has at
                // most five of its bytes in the first.
                request.matchOverlap = 5;
                const ContextResult r = kv::readContext(request, kv::bestKernel());
                ASSERT_EQ(r.status, Status::Ok);
                ASSERT_EQ(r.lines.size(), 3U);
                const kv::ContextLine& l = r.lines.at(r.recordIndex);
                // Counted in the line's decoded text, so the gzip file must give the same number
                // as the plain one.
                EXPECT_EQ(l.from, c.from);
                EXPECT_EQ(l.text, c.line.substr(l.from, 100));
                // Only text missing at the end counts as cut, not text skipped at the start. For
                // the match at the line's end, 4975 + 31 is the full 5006 bytes, so the line is
                // not cut although it starts late.
                EXPECT_EQ(l.cut, l.from + l.text.size() < c.line.size());
                EXPECT_EQ(r.lines[0].text, "a");
                EXPECT_EQ(r.lines[2].text, "b");
            }
        }
    }
}

TEST(ContextReader, GivesUpWhenCancelled) {
    kvtest::TempDir dir;
    kv::ContextRequest request;
    request.path = dir.write("f.txt", "a\nb\n");
    request.line = 1;
    // The file and the line are good, so the callback, which says yes from the first call, is the
    // sole reason to stop. No partial lines may come back.
    const ContextResult r = kv::readContext(request, kv::bestKernel(), [] { return true; });
    EXPECT_EQ(r.status, Status::Cancelled);
    EXPECT_TRUE(r.lines.empty());
}

}  // namespace
