// The reading rule and the match rule over a file of text lines, in bytes
// per second. KV_BENCH_MB sets the file size (64 MB unless set).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "search/MatchRule.h"
#include "search/TextFile.h"

namespace {

// Lines of words with a marker now and then; CR LF and LF line ends.
struct Sample {
    std::string path;
    // The same text as the file, kept in memory: the matching benchmarks search it without reading
    // the file, and its size gives the bytes per second.
    std::string bytes;
    Sample() {
        const char* mb = std::getenv("KV_BENCH_MB");
        const std::size_t size = static_cast<std::size_t>(mb ? std::atoi(mb) : 64) << 20;
        const char* words[] = {"alpha", "Bravo", "charlie", "delta", "echo", "lorem", "ipsum"};
        // A fixed seed makes the text the same on every run of the same size, so figures can be
        // compared.
        unsigned seed = 1;
        while (bytes.size() < size) {
            // Gives 3 to 20 words. The high bits are used because the low bits of such a generator
            // repeat quickly. The first draw is 1103527590, whose upper half is 16838; 16838 % 18
            // is 8, so the first line has 11 words.
            const int n = 3 + static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 18;
            for (int i = 0; i < n; ++i) {
                bytes += words[((seed = seed * 1103515245u + 12345u) >> 16) % 7];
                bytes += ' ';
            }
            // Reuses the draw of the last word, which puts the marker on about one line in 2000.
            if (((seed >> 16) % 2000) == 0) {
                bytes += "NeeDle";
            }
            // The lowest bit flips with every draw, so the line end follows from the number of
            // draws. The first line takes 12, the seed is odd again, and it ends in CR LF.
            bytes += (seed & 1) != 0 ? "\r\n" : "\n";
        }
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp ? tmp : "/tmp") + "/kv_bench_" + std::to_string(::getpid());
        // The process number keeps two runs at once apart. The unnamed stream closes at the end of
        // this statement, before a reader opens the file.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    }
    ~Sample() { std::remove(path.c_str()); }
};

const Sample& sample() {
    // Built once, by the first benchmark that asks, and before its timed loop; the file is deleted
    // when the program exits.
    static const Sample s;
    return s;
}

void ReadLineByLine(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        // Made anew in each pass, so opening the file is part of the measured time.
        kv::TextReader r(kv::bestKernel());
        r.open(s.path);
        std::size_t lines = 0;
        while (!r.atEnd()) {
            benchmark::DoNotOptimize(r.readLine());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(ReadLineByLine);

void ReadBlocksAndCountLines(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        kv::LineBlocks b(kv::bestKernel());
        b.open(s.path);
        std::uint64_t lines = 0;
        // An empty block marks the end of the file.
        for (auto block = b.next(); !block.bytes.empty(); block = b.next()) {
            std::uint64_t n = 0;
            // The largest possible limit lets the count run to the end of the block; n starts at 0
            // for each block and is then added to the total.
            kv::passLineEnds(block.bytes.data(), block.bytes.data() + block.bytes.size(),
                             UINT64_MAX, n, kv::bestKernel());
            lines += n;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(ReadBlocksAndCountLines);

void MatchEachLine(benchmark::State& state) {
    const Sample& s = sample();
    const kv::Matcher m("needle", kv::bestKernel());
    // Split before the timed loop, so that matching alone is measured. The views point into the
    // sample's text, which stays unchanged until exit.
    std::vector<std::string_view> lines;
    for (std::size_t p = 0; p < s.bytes.size();) {
        const char* e =
            kv::findLineEnd(s.bytes.data() + p, s.bytes.data() + s.bytes.size(), kv::bestKernel());
        lines.emplace_back(s.bytes.data() + p, static_cast<std::size_t>(e - s.bytes.data()) - p);
        p = static_cast<std::size_t>(kv::pastLineEnd(e, s.bytes.data() + s.bytes.size()) -
                                     s.bytes.data());
    }
    for (auto _ : state) {
        std::size_t hits = 0;
        for (std::string_view l : lines) {
            hits += m.matches(l) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(MatchEachLine);

void FindInWholeBuffer(benchmark::State& state) {
    const Sample& s = sample();
    const kv::Matcher m("needle", kv::bestKernel());
    for (auto _ : state) {
        std::size_t hits = 0;
        const char* end = s.bytes.data() + s.bytes.size();
        // find returns end when nothing is left. Going on from p + 1 rather than past the match
        // would also count overlapping ones.
        for (const char* p = m.find(s.bytes.data(), end); p != end; p = m.find(p + 1, end)) {
            ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(FindInWholeBuffer);

// A string of the given length cut from the text, its last byte changed so
// that it is found nowhere: the whole buffer is searched, by the pair test up
// to Matcher::kPairsUpTo bytes and by Two-Way beyond.
void FindLongString(benchmark::State& state) {
    const Sample& s = sample();
    std::string needle =
        s.bytes.substr(s.bytes.size() / 2, static_cast<std::size_t>(state.range(0)));
    // Line ends become blanks, so the string is a single line, as a search string would be.
    for (char& c : needle) {
        c = c == '\r' || c == '\n' ? ' ' : c;
    }
    // The text has no '#', so no position can match and the search cannot stop early; counting the
    // full size as processed is therefore right.
    needle.back() = '#';
    const kv::Matcher m(needle, kv::bestKernel());
    const char* end = s.bytes.data() + s.bytes.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(s.bytes.data(), end));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
// Each Arg is one string length in bytes, read through state.range(0) and reported separately.
BENCHMARK(FindLongString)
    ->Arg(8)
    ->Arg(64)
    ->Arg(65)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(32002);

}  // namespace
