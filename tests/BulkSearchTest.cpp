// The buffer-at-a-time search: whole-line blocks, line-end counting and the
// string search agree with the line-by-line rules at every buffer edge, and
// a search that passes lines in bulk is indistinguishable from one that
// yields after every line.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Kernels.h"
#include "TestFiles.h"
#include "search/MatchRule.h"
#include "search/TextFile.h"

namespace {

using Lines = std::vector<std::string>;

Lines linesOf(const std::string& path) {
    kv::TextReader r(kv::bestKernel());
    EXPECT_TRUE(r.open(path));
    Lines out;
    while (!r.atEnd()) {
        out.emplace_back(r.readLine());
    }
    return out;
}

// Where the n-th line end ends, walking byte by byte.
const char* nthLineEnd(const char* b, const char* e, std::uint64_t n, std::uint64_t& passed) {
    passed = 0;
    for (const char* p = b; p < e; ++p) {
        const bool ends = *p == '\n' || (*p == '\r' && (p + 1 == e || p[1] != '\n'));
        if (ends && ++passed == n) {
            return p + 1;
        }
    }
    return e;
}

// Each kernel is a case; one this processor cannot run says so, skipped.
class LineEnds : public kvtest::EveryKernel {};

TEST_P(LineEnds, PassingALimitStopsRightAfterThatLineEnd) {
    std::string bytes;
    std::srand(7);
    for (int i = 0; i < 3000; ++i) {
        const int r = std::rand() % 10;
        bytes += r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r);
    }
    bytes += "\r\n";
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    std::uint64_t total = 0;
    nthLineEnd(b, e, UINT64_MAX, total);
    ASSERT_GT(total, 300u);
    for (std::uint64_t limit = 1; limit <= total + 1; limit += 7) {
        std::uint64_t want = 0, got = 0;
        const char* expected = nthLineEnd(b, e, limit, want);
        EXPECT_EQ(kv::passLineEnds(b, e, limit, got, kernel()), expected) << limit;
        EXPECT_EQ(got, want) << limit;
    }
}

// The counter takes a whole vector step at a time and looks one byte past
// it for the LF of a CR LF: a CR LF is one line end, a lone CR one too, at
// every offset of a step, across two steps and at the range's end.
TEST_P(LineEnds, ACrLfIsOneLineEndAtEveryOffsetOfAStep) {
    for (std::size_t at = 0; at < 200; ++at) {
        for (const std::string& end : {std::string("\r\n"), std::string("\r"), std::string("\n"),
                                       std::string("\r\r\n"), std::string("\n\r")}) {
            for (std::size_t tail : {0u, 1u, 70u, 200u}) {
                std::string bytes = std::string(at, 'a') + end + std::string(tail, 'b');
                const char* b = bytes.data();
                const char* e = b + bytes.size();
                std::uint64_t want = 0, got = 0;
                nthLineEnd(b, e, UINT64_MAX, want);
                EXPECT_EQ(kv::passLineEnds(b, e, UINT64_MAX, got, kernel()), e);
                EXPECT_EQ(got, want)
                    << "at " << at << " tail " << tail << " end of " << end.size() << " bytes";
                // Stopping at each line end in turn.
                for (std::uint64_t limit = 1; limit <= want; ++limit) {
                    std::uint64_t n = 0;
                    EXPECT_EQ(kv::passLineEnds(b, e, limit, got, kernel()),
                              nthLineEnd(b, e, limit, n))
                        << "at " << at << " limit " << limit;
                }
            }
        }
    }
}

// What the program runs is what the processor has: every kernel it can run
// is among the program's, the widest is the default.
TEST(Kernels, TheProgramUsesEveryKernelTheProcessorRuns) {
    std::vector<kv::Kernel> runs;
    for (kv::Kernel k : kv::everyKernel()) {
        if (kvtest::processorRuns(k)) {
            runs.push_back(k);
        }
    }
    EXPECT_EQ(kv::supportedKernels(), runs);
    EXPECT_EQ(kv::bestKernel(), runs.back());
}

class MatchRule : public kvtest::EveryKernel {};

TEST_P(MatchRule, FindGivesTheFirstOccurrenceWhereverItLies) {
    const std::vector<std::string> needles = {"n",       "Ne",  "needle",
                                              "NEEDLE.", "a-b", std::string(40, 'k') + "q"};
    for (const std::string& needle : needles) {
        const kv::Matcher m(needle, kernel());
        for (std::size_t at = 0; at < 90; ++at) {
            std::string hay(90 + needle.size(), '.');
            std::string mixed = needle;
            for (std::size_t i = 0; i < mixed.size(); i += 2) {
                mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
            }
            hay.replace(at, mixed.size(), mixed);
            const char* got = m.find(hay.data(), hay.data() + hay.size());
            EXPECT_EQ(got - hay.data(), static_cast<std::ptrdiff_t>(at)) << needle << " " << at;
            // One byte short of the end: not there.
            EXPECT_EQ(m.find(hay.data() + at + 1, hay.data() + at + mixed.size() + 1),
                      hay.data() + at + mixed.size() + 1);
        }
    }
    const kv::Matcher withLineEnd("a\nb", kernel());
    const std::string hay = "xa\nbx";
    EXPECT_EQ(withLineEnd.find(hay.data(), hay.data() + hay.size()), hay.data() + hay.size());
}

KV_FOR_EVERY_KERNEL(LineEnds);
KV_FOR_EVERY_KERNEL(MatchRule);

// A file larger than the engine's buffer with a CR LF and a match split at
// the edge of every 256 KB read.
std::string bigFile() {
    std::string s;
    int n = 0;
    const char* ends[] = {"\r\n", "\n", "\r"};
    while (s.size() < 3 * 256 * 1024) {
        const std::size_t edge = (s.size() / (256 * 1024) + 1) * 256 * 1024;
        if (edge - s.size() < 200) {
            s.append(edge - s.size() - 1, 'w');
            s += "\r\nxxneedle yy";  // CR before the edge, LF after it
            s.append(edge + 256 * 1024 - 3 - s.size(), 'v');
            s += "NEEdle";  // split across the next edge
            s += "\n";
            continue;
        }
        s += "line " + std::to_string(n) + (n % 97 == 0 ? " Needle" : "") + ends[n % 3];
        ++n;
    }
    return s;
}

TEST(BulkSearch, FindsWhatALineByLineSearchFindsAndStopsAtTheSameLine) {
    const std::string bytes = bigFile();
    for (long stopAt : {0L, 1L, 5000L, 9700L, 20001L}) {
        kvtest::EngineRig bulk;
        const std::string path = bulk.file("big.txt", bytes);
        bulk.list.append("File=" + path);
        bulk.list.append("File=" + path);
        kvtest::LineByLineYield lineYield;
        kvtest::EngineRig perLine(true, {}, &lineYield);
        perLine.list.append("File=" + path);
        perLine.list.append("File=" + path);
        if (stopAt > 0) {
            bulk.yield.afterLine[stopAt] = [&] { bulk.engine.Stop_Search(); };
            lineYield.afterLine[stopAt] = [&] { perLine.engine.Stop_Search(); };
        }
        bulk.find("needle");
        perLine.find("needle");

        if (stopAt == 0) {
            // What reading line by line and testing each line gives.
            Lines expected;
            const kv::Matcher m("needle", kv::bestKernel());
            for (int twice = 0; twice < 2; ++twice) {
                const Lines lines = linesOf(path);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    if (m.matches(lines[i])) {
                        expected.push_back(std::to_string(i + 1) + ":" + path);
                        expected.push_back(lines[i]);
                    }
                }
            }
            EXPECT_EQ(bulk.mmo2.lines, expected);
        }
        EXPECT_GT(bulk.mmo.lines.size(), 0u);
        EXPECT_EQ(bulk.mmo2.lines, perLine.mmo2.lines) << stopAt;
        EXPECT_EQ(bulk.hits.history, perLine.hits.history) << stopAt;
        EXPECT_EQ(bulk.yield.lines, lineYield.lines) << stopAt;
        EXPECT_EQ(bulk.yield.files, lineYield.files) << stopAt;
        EXPECT_EQ(bulk.storedRecords(), perLine.storedRecords()) << stopAt;
        EXPECT_EQ(bulk.recorded.run, perLine.recorded.run) << stopAt;
        if (stopAt > 0) {
            EXPECT_EQ(bulk.yield.lines, stopAt);
        }
    }
}

}  // namespace
