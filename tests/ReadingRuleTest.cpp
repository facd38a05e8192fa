// One table of files and the lines the reading rule gives them, run through
// every path that reads: the line reader and the block reader at small
// buffers, the line-end counter of every kernel, a new search and a
// refine. The engine is compared with a reference made from the table's
// lines and the plain definition of the match rule, not with itself at
// another setting nor with its own matcher.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CompressedFixtures.h"
#include "EngineRig.h"
#include "Kernels.h"
#include "TestFiles.h"
#include "search/Kernel.h"
#include "search/TextFile.h"

namespace {

using Lines = std::vector<std::string>;

struct ReadCase {
    std::string bytes;
    Lines lines;
};

std::string s(const char* p, std::size_t n) {
    return std::string(p, n);
}

std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases = {
        {"", {}},
        {"abc", {"abc"}},
        {"abc\r\n", {"abc"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"x\r", {"x"}},
        {"\r", {""}},
        {"\n\n", {"", ""}},
        // A lone LF ends a line too, so LF files read line by line.
        {"a\nb\n", {"a", "b"}},
        {"a\r\n\n", {"a", ""}},
        {"a\n\r", {"a", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\nx", {"", "", "x"}},
        {"ab\r\ncd\rx\ny\r\r\nlast", {"ab", "cd", "x", "y", "", "last"}},
        {"ab\r\ncd\r", {"ab", "cd"}},
        {std::string(40, 'x') + "\r\n" + std::string(3, 'y') + "\r",
         {std::string(40, 'x'), std::string(3, 'y')}},
        {std::string(100, 'z') + "\n" + std::string(7, 'q'),
         {std::string(100, 'z'), std::string(7, 'q')}},
        // 0x1A ends the file, also in the middle of a line.
        {"ab\x1A"
         "cd\r\n",
         {"ab"}},
        {"\x1A"
         "abc",
         {}},
        {"\x1A", {}},
        {"a\r\n\x1A"
         "b",
         {"a"}},
        {"a\r\n\x1A", {"a"}},
        {"one\r\ntwo\x1Athree\r\n", {"one", "two"}},
        {s("a\0b\r\n", 5), {s("a\0b", 3)}},
        {"long line without end but longer than small buffers",
         {"long line without end but longer than small buffers"}},
    };
    // The last line of the file without a line end, after each line end.
    for (const char* eol : {"\r", "\n", "\r\n"}) {
        cases.push_back({std::string("one") + eol + "two needle", {"one", "two needle"}});
    }
    // A 0x1A beyond the first eight bytes of a line.
    for (std::size_t k = 0; k <= 15; ++k) {
        const std::string xs(k, 'x');
        ReadCase c{xs + "\x1A" + "after the end\r\nmore\r\n", {}};
        if (k > 0) {
            c.lines.push_back(xs);
        }
        cases.push_back(c);
    }
    // A CR LF at every offset of a vector lane and across two lanes.
    for (std::size_t off = 0; off <= 40; ++off) {
        cases.push_back({std::string(off, 'a') + "\r\n" + std::string(70 - off, 'b') + "\rc\nd",
                         {std::string(off, 'a'), std::string(70 - off, 'b'), "c", "d"}});
    }
    return cases;
}

// Files whose line ends, 0x1A and matches fall on the edges of the 64 KB
// steps a plain file is read in, and of the default 256 KB buffer.
constexpr std::size_t kStep = 64 * 1024;
constexpr std::size_t kBuffer = 256 * 1024;

// A line of n bytes: filler, with the needle at `at` when it fits.
std::string edgeLine(std::size_t n, std::size_t at = std::string::npos) {
    std::string line(n, 'x');
    if (at != std::string::npos && at + 6 <= n) {
        line.replace(at, 6, "needle");
    }
    return line;
}

// The file of these lines, each followed by its line end.
ReadCase joined(const std::vector<std::pair<std::string, std::string>>& parts) {
    ReadCase c;
    for (const auto& [line, eol] : parts) {
        c.bytes += line + eol;
        c.lines.push_back(line);
    }
    return c;
}

std::vector<ReadCase> stepEdgeCases() {
    std::vector<ReadCase> cases;
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        // The line end's first byte on the last byte of a step, then on the
        // first of the next, then on the last of every step up to 1 MB.
        cases.push_back(joined({{edgeLine(kStep - 1, 10), eol}, {"needle", eol}}));
        cases.push_back(joined({{edgeLine(kStep, 10), eol}, {"needle", eol}}));
        std::vector<std::pair<std::string, std::string>> every{{edgeLine(kStep - 1, 0), eol}};
        const std::size_t rest = kStep - std::string(eol).size();
        for (std::size_t i = 1; i < 16; ++i) {
            every.emplace_back(edgeLine(rest, i % 2 == 0 ? rest - 6 : 0), eol);
        }
        every.emplace_back("needle tail", "");
        cases.push_back(joined(every));
        // Lines of a step, of the buffer and of the buffer less or more one or
        // two, the line end included; the file's last one without a line end.
        for (std::size_t n :
             {kStep, kBuffer - 2, kBuffer - 1, kBuffer, kBuffer + 1, kBuffer + 2, 2 * kBuffer}) {
            const std::size_t len = n - std::string(eol).size();
            cases.push_back(joined({{"needle first", eol}, {edgeLine(len, len - 6), eol}}));
            cases.push_back(joined({{edgeLine(n, n - 6), ""}}));
        }
        // A size that is a whole number of steps, with and without a last
        // line end.
        cases.push_back(joined({{edgeLine(100, 3), eol},
                                {edgeLine(4 * kStep - 100 - 2 * std::string(eol).size()), eol}}));
        cases.push_back(joined({{edgeLine(100, 3), eol},
                                {edgeLine(4 * kStep - 100 - std::string(eol).size(), 7), ""}}));
    }
    // A CR LF split across every step, by lines of empty lines.
    cases.push_back(joined({{edgeLine(kStep - 1), "\r\n"}, {"", "\r\n"}, {"needle", "\r\n"}}));
    {
        ReadCase c{std::string(kStep + 1, '\n') + "needle\r" + std::string(kStep, '\r'), {}};
        c.lines.assign(kStep + 1, "");
        c.lines.emplace_back("needle");
        c.lines.insert(c.lines.end(), kStep, "");
        cases.push_back(c);
    }
    // A 0x1A just before, on and just after a step's edge, and on the
    // buffer's.
    for (std::size_t at : {kStep - 1, kStep, kStep + 1, kBuffer, kBuffer + 1}) {
        ReadCase c = joined({{edgeLine(at - 1, 20), "\n"}});
        c.bytes +=
            "\x1A"
            "needle after the end\r\n";
        cases.push_back(c);
    }
    // Needles across every step's edge, in short lines and in one line
    // longer than the buffer.
    {
        std::vector<std::pair<std::string, std::string>> parts;
        std::size_t size = 0;
        for (std::size_t i = 1; i <= 8; ++i) {
            const std::size_t start = i * kStep - (i % 6 + 1);
            parts.emplace_back(edgeLine(start + 6 - size, start - size), "\n");
            size += parts.back().first.size() + 1;
        }
        cases.push_back(joined(parts));
        std::string line = edgeLine(5 * kBuffer);
        for (std::size_t i = 1; i < 20; ++i) {
            line.replace(i * kStep - 3, 6, "needle");
        }
        cases.push_back(joined({{line, "\r\n"}, {"needle", "\r\n"}}));
    }
    return cases;
}

std::string shown(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\n') {
            out += "<LF>";
        } else if (c == '\x1A') {
            out += "<1A>";
        } else if (c == '\0') {
            out += "<0>";
        } else {
            out += c;
        }
    }
    return out.size() > 60 ? out.substr(0, 60) + "..." : out;
}

class ReadingRuleKernel : public kvtest::EveryKernel {};
KV_FOR_EVERY_KERNEL(ReadingRuleKernel);

TEST_P(ReadingRuleKernel, TheLineReaderGivesTheLinesAtEveryBufferEdge) {
    kvtest::TempDir dir;
    for (const ReadCase& c : readCases()) {
        const std::string path = dir.write("f.txt", c.bytes);
        // Small buffers put every byte, CR before LF included, at an edge.
        for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 64u * 1024u}) {
            kv::TextReader reader(kernel(), size);
            ASSERT_TRUE(reader.open(path));
            Lines got;
            while (!reader.atEnd()) {
                got.emplace_back(reader.readLine());
            }
            EXPECT_EQ(got, c.lines) << shown(c.bytes) << " buffer " << size;
        }
    }
}

// The blocks of one case at one buffer size: whole lines or bounded pieces,
// together the file up to its 0x1A, with as many line ends as it has lines.
void checkBlocks(const ReadCase& c, const std::string& path, kv::Kernel k, std::size_t size,
                 std::size_t keep) {
    const std::string want = c.bytes.substr(0, c.bytes.find('\x1A'));
    const std::string at =
        shown(c.bytes) + " at " + std::to_string(size) + " keep " + std::to_string(keep);
    kv::LineBlocks blocks(k, size, keep);
    ASSERT_TRUE(blocks.open(path));
    std::string all;
    bool open = false;
    for (auto b = blocks.next(); !b.bytes.empty(); b = blocks.next()) {
        // Never more than the buffer, the kept bytes and a CR.
        EXPECT_LE(b.bytes.size(), keep + 1 + std::max(size, keep)) << at;
        // An open block repeats at most `keep` bytes of the one before.
        ASSERT_LE(b.offset, all.size()) << at;
        EXPECT_LE(all.size() - b.offset, open ? keep : 0) << at;
        ASSERT_EQ(want.substr(b.offset, b.bytes.size()), b.bytes) << at << " offset " << b.offset;
        all.append(b.bytes.substr(all.size() - b.offset));
        open = b.open;
        if (open) {
            EXPECT_EQ(b.bytes.find_first_of("\r\n"), std::string_view::npos) << at;
        } else if (b.bytes.back() == '\r') {
            // A CR closes a block only when its LF cannot follow.
            EXPECT_NE(c.bytes[all.size()], '\n') << at << " offset " << all.size();
        } else if (b.bytes.back() != '\n') {
            // Only the file's last line comes without its line end.
            EXPECT_EQ(all.size(), want.size()) << at << " offset " << all.size();
        }
    }
    // The blocks together are the file up to its 0x1A.
    EXPECT_EQ(all, want) << at;
    if (keep > 0) {
        return;
    }
    const bool tail = !all.empty() && all.back() != '\r' && all.back() != '\n';
    const char* end = all.data() + all.size();
    std::uint64_t passed = 0;
    EXPECT_EQ(kv::passLineEnds(all.data(), end, UINT64_MAX, passed, k), end);
    EXPECT_EQ(passed + (tail ? 1 : 0), c.lines.size()) << at << " " << kv::kernelName(k);
}

TEST_P(ReadingRuleKernel, BlocksHoldWholeLinesOrBoundedPiecesAndTheKernelCountsThem) {
    kvtest::TempDir dir;
    for (const ReadCase& c : readCases()) {
        const std::string path = dir.write("f.txt", c.bytes);
        for (std::size_t keep : {0u, 2u, 5u}) {
            for (std::size_t size = 1; size <= 48; ++size) {
                checkBlocks(c, path, kernel(), size, keep);
            }
        }
    }
}

TEST_P(ReadingRuleKernel, TheLineEndCounterCountsTheLinesOfEveryCase) {
    for (const ReadCase& c : readCases()) {
        const std::string all = c.bytes.substr(0, c.bytes.find('\x1A'));
        const bool tail = !all.empty() && all.back() != '\r' && all.back() != '\n';
        const char* end = all.data() + all.size();
        std::uint64_t passed = 0;
        EXPECT_EQ(kv::passLineEnds(all.data(), end, UINT64_MAX, passed, kernel()), end);
        EXPECT_EQ(passed + (tail ? 1 : 0), c.lines.size()) << shown(c.bytes);
    }
}

// A line's ends looked for forwards and backwards from every position of
// every case, and of long lines whose line bytes sit at the edges of the
// vector steps, by every kernel, against a byte-by-byte reference.
TEST_P(ReadingRuleKernel, FindsLineBytesForwardsAndBackFromEveryPosition) {
    const kv::Kernel k = kernel();
    std::vector<std::string> texts;
    for (const ReadCase& c : readCases()) {
        texts.push_back(c.bytes);
    }
    for (std::size_t at : {0u, 1u, 30u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 127u}) {
        for (char b : {'\r', '\n', '\x1A'}) {
            std::string t(130, 'q');
            t[at] = b;
            texts.push_back(t);
        }
    }
    const auto isLineByte = [](char c) { return c == '\r' || c == '\n' || c == '\x1A'; };
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    for (const std::string& t : texts) {
        const char* base = t.data();
        const std::size_t n = t.size();
        for (std::size_t from = 0; from <= n; ++from) {
            std::size_t want = from;
            while (want < n && !isLineByte(t[want])) {
                ++want;
            }
            ASSERT_EQ(kv::findLineEnd(base + from, base + n, k) - base,
                      static_cast<std::ptrdiff_t>(want))
                << shown(t) << " from " << from << " " << kv::kernelName(k);
        }
        for (std::size_t floor : {std::size_t{0}, std::size_t{2}, n / 2}) {
            for (std::size_t from = floor; from <= n; ++from) {
                std::size_t want = from;
                while (want > floor && !isLineEnd(t[want - 1])) {
                    --want;
                }
                ASSERT_EQ(kv::lineStartBefore(base + floor, base + from, k) - base,
                          static_cast<std::ptrdiff_t>(want))
                    << shown(t) << " back from " << from << " to " << floor << " "
                    << kv::kernelName(k);
            }
        }
    }
}

// The match rule by its plain definition, not by kv::Matcher: the line holds
// the string with the letters a to z taken as A to Z.
bool holds(const std::string& line, const std::string& needle) {
    auto upper = [](std::string t) {
        for (char& ch : t) {
            ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
        }
        return t;
    };
    return upper(line).find(upper(needle)) != std::string::npos;
}

// What a search for the needle must record, by the table's lines.
std::string expectedRun(const ReadCase& c, const std::string& path, const std::string& needle) {
    std::string run = "clear\nfile " + path + "\n";
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        if (holds(c.lines[i], needle)) {
            run += std::to_string(++n) + " " + std::to_string(i + 1) + ":" + path + "|" +
                   c.lines[i] + "\n";
        }
    }
    return run + "finished\n";
}

const std::vector<std::string> kNeedles = {"a", "B", "x", "needle", "yy", "c", "zz"};

TEST_P(ReadingRuleKernel, ANewSearchRecordsWhatTheLinesHoldAtEveryBuffer) {
    const kv::Kernel k = kernel();
    const std::vector<ReadCase> cases = readCases();
    for (std::size_t size : {1u, 2u, 3u, 5u, 8u, 17u, 256u * 1024u}) {
        kvtest::EngineRig rig(true, {.bufferSize = size, .kernel = k});
        const std::string path = rig.dir.file("data.txt");
        rig.list.append("File=" + path);
        for (const ReadCase& c : cases) {
            kvtest::writeTo(path, c.bytes);
            for (const std::string& needle : kNeedles) {
                rig.recorded.run.clear();
                rig.yield.lines = 0;
                rig.yield.files = 0;
                rig.engine.Start_NewSearch(needle);
                EXPECT_EQ(rig.recorded.run, expectedRun(c, path, needle))
                    << shown(c.bytes) << " '" << needle << "' buffer " << size << " "
                    << kv::kernelName(k);
                // Every line passed the host, the last one too, and the file ended.
                EXPECT_EQ(rig.yield.lines, static_cast<long>(c.lines.size()))
                    << shown(c.bytes) << " buffer " << size << " " << kv::kernelName(k);
                EXPECT_EQ(rig.yield.files, 1) << shown(c.bytes);
            }
        }
    }
}

// What one search gave: the sink's run, the store, the lines and files the
// host was given.
struct SearchRun {
    std::string run;
    std::string store;
    long lines = 0;
    long files = 0;
    bool operator==(const SearchRun&) const = default;
};

// Every file of the table in one list, with UTF-16, compressed and legacy
// text among them, searched with the given threads; Stop during the yield
// after line `stopAt` when it is not 0.
SearchRun searchTable(const std::vector<ReadCase>& cases, std::size_t bufferSize, unsigned threads,
                      const std::string& needle, long stopAt = 0) {
    kvtest::EngineRig rig(true, {.bufferSize = bufferSize, .threads = threads});
    std::size_t n = 0;
    auto add = [&](const std::string& name, std::string_view bytes) {
        rig.list.append("File=" + rig.file(std::to_string(n++) + name, bytes));
    };
    for (const ReadCase& c : cases) {
        add(".txt", c.bytes);
        add(".u16", kvtest::utf16(u"x needle\r\nB a c\r\n", n % 2 == 0));
        add(".gz", kvtest::compressed(c.bytes, kvtest::Format::Gzip));
    }
    add(".txt", "caf\xE9 a\r\ncaf\xC3\xA9 x\r\n");
    rig.engine.setDecoding({.utf16 = true, .decompress = true});
    if (stopAt > 0) {
        rig.yield.afterLine[stopAt] = [&] { rig.engine.Stop_Search(); };
    }
    rig.engine.Start_NewSearch(needle);
    // Each rig has a folder of its own.
    auto relative = [&](std::string text) {
        for (std::size_t at = 0; (at = text.find(rig.dir.path(), at)) != std::string::npos;) {
            text.replace(at, rig.dir.path().size(), "DIR");
        }
        return text;
    };
    return {relative(rig.recorded.run), relative(rig.storedRecords()), rig.yield.lines,
            rig.yield.files};
}

TEST(ReadingRule, WorkersGiveTheSingleThreadRecordsInOrderAndStopLeavesTheSamePrefix) {
    const std::vector<ReadCase> cases = readCases();
    std::vector<std::string> needles = kNeedles;
    needles.emplace_back("caf\xC3\xA9");
    for (std::size_t size : {3u, 17u, 256u * 1024u}) {
        for (const std::string& needle : needles) {
            const SearchRun one = searchTable(cases, size, 1, needle);
            ASSERT_NE(one.run.find("finished"), std::string::npos);
            EXPECT_EQ(searchTable(cases, size, 4, needle), one)
                << "'" << needle << "' buffer " << size;
        }
    }
    // Stop after any line: the very records, store and count of the single
    // thread stopped there, which are a prefix of its whole run.
    const SearchRun whole = searchTable(cases, 17, 1, "a");
    for (long at = 1; at <= whole.lines; at += 7) {
        const SearchRun one = searchTable(cases, 17, 1, "a", at);
        const SearchRun many = searchTable(cases, 17, 4, "a", at);
        EXPECT_EQ(many, one) << "stopped after line " << at;
        EXPECT_EQ(whole.store.compare(0, many.store.size(), many.store), 0) << at;
        EXPECT_LE(many.lines, whole.lines);
    }
}

TEST(ReadingRule, ARefineKeepsTheRecordsWhoseLinesMatchAtEveryBuffer) {
    const std::vector<ReadCase> cases = readCases();
    for (std::size_t size : {1u, 2u, 3u, 7u, 64u * 1024u}) {
        kvtest::EngineRig rig(true, {.bufferSize = size});
        const std::string path = "/data/f.txt";
        for (const ReadCase& c : cases) {
            // The results of a search that found every line.
            std::string stored;
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                stored += std::to_string(i + 1) + ":" + path + "\r\n" + c.lines[i] + "\r\n";
            }
            for (const std::string& needle : kNeedles) {
                // Each refine starts a chain of its own.
                rig.engine.New_Search();
                kvtest::writeTo(rig.engine.currentResultsFile(), stored);
                rig.recorded.run.clear();
                rig.yield.lines = 0;
                rig.engine.Start_ContSearch(needle);
                std::string want = expectedRun(c, path, needle);
                want.erase(want.find("file "),
                           want.find('\n', want.find("file ")) - want.find("file ") + 1);
                EXPECT_EQ(rig.recorded.run, want)
                    << shown(c.bytes) << " '" << needle << "' buffer " << size;
                EXPECT_EQ(rig.yield.lines, static_cast<long>(c.lines.size()));
            }
        }
    }
}

TEST_P(ReadingRuleKernel, BlocksAtTheDefaultBufferAreWholeLinesAcrossEveryReadStep) {
    kvtest::TempDir dir;
    for (const ReadCase& c : stepEdgeCases()) {
        const std::string path = dir.write("f.txt", c.bytes);
        for (std::size_t keep : {0u, 5u}) {
            checkBlocks(c, path, kernel(), kBuffer, keep);
        }
    }
}

TEST(ReadingRule, ASearchAtTheDefaultBufferRecordsTheLinesAcrossEveryReadStep) {
    const std::vector<ReadCase> cases = stepEdgeCases();
    for (unsigned threads : {1u, 4u}) {
        kvtest::EngineRig rig(true, {.threads = threads});
        const std::string path = rig.dir.file("data.txt");
        rig.list.append("File=" + path);
        for (const ReadCase& c : cases) {
            kvtest::writeTo(path, c.bytes);
            rig.recorded.run.clear();
            rig.yield.lines = 0;
            rig.engine.Start_NewSearch("needle");
            EXPECT_EQ(rig.recorded.run, expectedRun(c, path, "needle"))
                << shown(c.bytes) << " size " << c.bytes.size() << " threads " << threads;
            EXPECT_EQ(rig.yield.lines, static_cast<long>(c.lines.size())) << shown(c.bytes);
        }
    }
    // All of them in one list, the workers reading ahead: the single
    // thread's records, store and counts.
    EXPECT_EQ(searchTable(cases, kBuffer, 4, "needle"), searchTable(cases, kBuffer, 1, "needle"));
}

}  // namespace
