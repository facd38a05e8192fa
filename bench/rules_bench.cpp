// The reading rule and the match rule over a file of text lines, in bytes
// per second. KV_BENCH_MB sets the file size (64 MB unless set).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "search/DecodedInput.h"
#include "search/MatchRule.h"
#include "search/TextFile.h"

namespace {

// Lines of words with a marker now and then; CR LF and LF line ends.
struct Sample {
    std::string path;
    // The same bytes as the file at path, kept for the benchmarks that work in memory and for the
    // size that the rates are based on.
    std::string bytes;
    Sample() {
        const char* mb = std::getenv("KV_BENCH_MB");
        const std::size_t size = static_cast<std::size_t>(mb ? std::atoi(mb) : 64) << 20;
        const char* words[] = {"alpha", "Bravo", "charlie", "delta", "echo", "lorem", "ipsum"};
        // A fixed seed gives the same text on every run, so figures from different runs can be
        // compared.
        unsigned seed = 1;
        while (bytes.size() < size) {
            // Draws 3 to 20 words a line. The upper bits are used because the low bits of such a
            // generator repeat after short cycles.
            const int n = 3 + static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 18;
            for (int i = 0; i < n; ++i) {
                bytes += words[((seed = seed * 1103515245u + 12345u) >> 16) % 7];
                bytes += ' ';
            }
            // Reuses the last word's draw, which marks roughly one line in 2000.
            if (((seed >> 16) % 2000) == 0) {
                bytes += "NeeDle";
            }
            // The lowest bit flips with every draw, so the line end depends on how many draws were
            // made: a line with an even number of words gets the other kind than the line before.
            bytes += (seed & 1) != 0 ? "\r\n" : "\n";
        }
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps runs at the same time from sharing a file.
        path = std::string(tmp ? tmp : "/tmp") + "/kv_bench_" + std::to_string(::getpid());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a benchmark opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    }
    ~Sample() { std::remove(path.c_str()); }
};

const Sample& sample() {
    // Built on the first call, shared by the benchmarks, and destroyed at normal exit, which
    // removes the file. The callers fetch it before their timed loop, so building it is not
    // measured.
    static const Sample s;
    return s;
}

void ReadLineByLine(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        // A new reader for each pass, so opening the file is part of the time.
        kv::TextReader r(kv::bestKernel());
        r.open(s.path);
        std::size_t lines = 0;
        while (!r.atEnd()) {
            // Keeps the compiler from dropping a line whose text nobody uses.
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
        // An empty block marks the end of the file. Each block's count starts at zero and is added
        // to the total.
        for (auto block = b.next(); !block.bytes.empty(); block = b.next()) {
            std::uint64_t n = 0;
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
    std::vector<std::string_view> lines;
    // The lines are split before the timed loop, so only the matching is measured. The views point
    // into the shared sample, which outlives them, and leave out the line ends, though the rate
    // counts those bytes too.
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
        // find returns end when nothing is left. Going on one byte after a hit, not past it, would
        // count overlapping hits as well.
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
    // Line ends become blanks, so the string could stand on a single line.
    for (char& c : needle) {
        c = c == '\r' || c == '\n' ? ' ' : c;
    }
    // The sample text has no '#', so each find has to run to the end of the buffer.
    needle.back() = '#';
    const kv::Matcher m(needle, kv::bestKernel());
    const char* end = s.bytes.data() + s.bytes.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(s.bytes.data(), end));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
// Each Arg is a string length in bytes, read through state.range(0).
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

// UTF-16 LE to UTF-8, in input bytes per second: log lines with a few
// accented letters (Arg 1) or ASCII only (Arg 0).
void DecodeUtf16(benchmark::State& state) {
    const char* words[] = {"request",     "served", "cache",  "caf\u00e9", "na\u00efve",
                           "Z\u00fcrich", "queue",  "worker", "done",      "session",
                           "user",        "miss",   "opened", "closed"};
    std::u16string text;
    unsigned seed = 31;
    // Counts 16-bit units, so the input is at least 16 MB in bytes.
    while (text.size() < (8U << 20)) {
        text += u"2026-12-18 12:00:00 host app[1]:";
        for (int i = 0; i < 8; ++i) {
            std::string w = words[((seed = seed * 1103515245U + 12345U) >> 16) % 14];
            text += u' ';
            for (std::size_t k = 0; k < w.size(); ++k) {
                const auto c = static_cast<unsigned char>(w[k]);
                // For C3 A9, (3 << 6) | 0x29 gives E9, the accented e. Arg 0 skips the second byte
                // as well and puts a plain e, so both Args decode the same number of units.
                if (c >= 0x80) {
                    // Two-byte UTF-8 in the words above.
                    text +=
                        state.range(0) != 0
                            ? static_cast<char16_t>(((c & 0x1FU) << 6) |
                                                    (static_cast<unsigned char>(w[++k]) & 0x3FU))
                            : (++k, u'e');
                } else {
                    text += static_cast<char16_t>(c);
                }
            }
        }
        text += u'\n';
    }
    std::string in(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Low byte first: E9 is stored as E9 00.
        in[2 * i] = static_cast<char>(text[i] & 0xFF);
        in[(2 * i) + 1] = static_cast<char>(text[i] >> 8);
    }
    // An even size, so no chunk ends in the middle of a 16-bit unit.
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<char> out(kv::Utf16Decoder::room(kChunk));
    for (auto _ : state) {
        // One decoder takes all chunks of a pass in order, and each chunk's output overwrites the
        // last, so out needs room for one chunk only.
        kv::Utf16Decoder d(false, kv::bestKernel());
        for (std::size_t at = 0; at < in.size(); at += kChunk) {
            benchmark::DoNotOptimize(
                d.decode(in.data() + at, std::min(kChunk, in.size() - at), out.data()));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(DecodeUtf16)->Arg(0)->Arg(1);

}  // namespace
