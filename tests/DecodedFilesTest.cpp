// UTF-16 with a BOM and compressed files read as their text: the decoder on
// its own, then whole searches through the engine, with fixtures made here
// (the compressed ones by libarchive's write side).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "CompressedFixtures.h"
#include "EngineRig.h"
#include "Faults.h"
#include "app/ViewsSink.h"
#include "platform/Failure.h"
#include "search/DecodedInput.h"
#include "search/SearchEngine.h"

namespace {

using Lines = std::vector<std::string>;
using Rig = kvtest::EngineRig;
using kvtest::compressed;
using kvtest::Format;
using kvtest::FormatCase;
using kvtest::kFormats;
using kvtest::utf16;

// One character in UTF-8, written here rather than taken from the program
// so that the references below share no fault with it.
void putUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 of units below U+D800.
std::string utf8Of(const std::u16string& text) {
    std::string out;
    for (const char16_t u : text) {
        putUtf8(out, u);
    }
    return out;
}

// The decoder's output for in, given in two calls cut at cut.
std::string decodedInTwo(const std::string& in, std::size_t cut, bool bigEndian,
                         kv::Kernel kernel) {
    kv::Utf16Decoder d(bigEndian, kernel);
    std::string out(kv::Utf16Decoder::room(in.size()) + 6, '\0');
    std::size_t n = d.decode(in.data(), cut, out.data());
    n += d.decode(in.data() + cut, in.size() - cut, out.data() + n);
    n += d.finish(out.data() + n);
    out.resize(n);
    return out;
}

// What the input gives from here on, appended to got, read into a buffer
// of `buffer` bytes; the size of each read goes to reads when given.
constexpr std::size_t kReadBuffer = 256 * 1024;
void readInto(kv::DecodedInput& in, std::string& got, std::vector<std::size_t>* reads = nullptr,
              std::size_t buffer = kReadBuffer) {
    std::vector<char> buf(buffer);
    for (std::size_t n = in.read(buf.data(), buf.size()); n > 0;
         n = in.read(buf.data(), buf.size())) {
        got.append(buf.data(), n);
        if (reads != nullptr) {
            reads->push_back(n);
        }
    }
}

std::string readAll(kv::DecodedInput& in, std::vector<std::size_t>* reads = nullptr) {
    std::string got;
    readInto(in, got, reads);
    return got;
}

// Reads on as readInto; true when the input threw a failure, which must
// name path.
bool readUntilFailure(kv::DecodedInput& in, std::string& got, std::size_t buffer,
                      const std::string& path) {
    try {
        readInto(in, got, nullptr, buffer);
    } catch (const kv::Failure& f) {
        EXPECT_NE(std::string(f.what()).find(path), std::string::npos) << f.what();
        return true;
    }
    return false;
}

// The records of the last search as "number:name text" lines, the folder
// left out of the paths.
Lines records(const Rig& rig) {
    // mmo2 holds two lines for each record, the location and then the text. "3:/tmp/d/f" followed
    // by "an error" becomes "3:f an error": the first colon ends the number, the last slash ends
    // the folder.
    Lines out;
    const Lines& v = rig.mmo2.lines;
    // Steps by pairs; the i + 1 test keeps v[i + 1] inside the vector if the count is odd.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        const std::string& loc = v[i];
        const std::size_t colon = loc.find(':');
        const std::size_t slash = loc.rfind('/');
        out.push_back(loc.substr(0, colon) + ":" + loc.substr(slash + 1) + " " + v[i + 1]);
    }
    return out;
}

TEST(Utf16Decoder, DecodesUnitsAndReplacesInvalidOnesWhereverTheInputIsCut) {
    struct Case {
        std::string bytes;  // little-endian units, no BOM
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {utf16(u"Error one", false, false), "Error one"},
        {utf16(u"caf\u00E9 \u20AC", false, false), "caf\xC3\xA9 \xE2\x82\xAC"},
        {utf16(u"\U0001F600!", false, false), "\xF0\x9F\x98\x80!"},  // a surrogate pair
        {utf16(u"a\xD83D"
               u"b",
               false, false),
         "a\xEF\xBF\xBD"
         "b"},  // lone high
        {utf16(u"a\xDE00"
               u"b",
               false, false),
         "a\xEF\xBF\xBD"
         "b"},                                                 // lone low
        {utf16(u"a\xD83D", false, false), "a\xEF\xBF\xBD"},    // high at the end
        {utf16(u"ab", false, false) + "c", "ab\xEF\xBF\xBD"},  // odd last byte
        {utf16(u"0123456789abcdefghijklmnopqrstuvwxyz\u00E9", false, false),
         "0123456789abcdefghijklmnopqrstuvwxyz\xC3\xA9"},  // past the wide step
        {utf16(u"line\r\nnext\x1A", false, false), "line\r\nnext\x1A"},
        {utf16(u"0123456789012345678\u00E9"
               u"0123456789012345678901234567890123456789"
               u"0123456789\U0001F600",
               false, false),
         "0123456789012345678\xC3\xA9"
         "0123456789012345678901234567890123456789"
         "0123456789\xF0\x9F\x98\x80"},
    };
    for (const kv::Kernel kernel : kv::supportedKernels()) {
        for (const bool bigEndian : {false, true}) {
            for (const Case& c : cases) {
                std::string in = c.bytes;
                if (bigEndian) {
                    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
                        std::swap(in[i], in[i + 1]);
                    }
                }
                // Cut at every place: units and pairs split between two calls.
                for (std::size_t cut = 0; cut <= in.size(); ++cut) {
                    EXPECT_EQ(decodedInTwo(in, cut, bigEndian, kernel), c.utf8)
                        << "big-endian " << bigEndian << " cut " << cut << " kernel "
                        << static_cast<int>(kernel);
                }
            }
        }
    }
}

// UTF-8 of UTF-16 units one at a time: the reference for the vector steps.
std::string referenceUtf8(const std::vector<char16_t>& units, bool oddByte) {
    std::string out;
    auto put = [&](std::uint32_t c) { putUtf8(out, c); };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            put(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00U));
        } else {
            put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    if (oddByte) {
        put(0xFFFD);
    }
    return out;
}

TEST(Utf16Decoder, MixedTextGivesWhatUnitByUnitDecodingGives) {
    // Runs of ASCII, of two-byte characters and of the rest, in every mix and
    // length around the vector steps' widths, cut in two at random.
    unsigned seed = 7;
    auto next = [&](unsigned n) { return ((seed = (seed * 1103515245U) + 12345U) >> 8) % n; };
    const char16_t kinds[][4] = {{u'a', u'Z', u' ', u'\n'},
                                 {0x00E9, 0x00FC, 0x0080, 0x07FF},
                                 {0x0800, 0x20AC, 0xFFFD, 0xFEFF},
                                 {0xD83D, 0xDE00, 0xDBFF, 0xDC00}};
    for (int round = 0; round < 400; ++round) {
        std::vector<char16_t> units;
        const unsigned runs = 1 + next(6);
        for (unsigned r = 0; r < runs; ++r) {
            // Mostly ASCII and two-byte runs, as in European text.
            const unsigned kind = next(10) < 4 ? 0 : next(10) < 7 ? 1 : 2 + next(2);
            const unsigned length = next(3) == 0 ? next(4) : next(80);
            for (unsigned i = 0; i < length; ++i) {
                units.push_back(kinds[kind][next(4)]);
            }
        }
        const bool odd = next(4) == 0;
        const std::string want = referenceUtf8(units, odd);
        for (const bool bigEndian : {false, true}) {
            std::string in;
            for (const char16_t u : units) {
                const char lo = static_cast<char>(u & 0xFF);
                const char hi = static_cast<char>(u >> 8);
                in += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
            }
            if (odd) {
                in += 'x';
            }
            const std::size_t cut = in.empty() ? 0 : next(static_cast<unsigned>(in.size() + 1));
            for (const kv::Kernel kernel : kv::supportedKernels()) {
                ASSERT_EQ(decodedInTwo(in, cut, bigEndian, kernel), want)
                    << "round " << round << " big-endian " << bigEndian << " cut " << cut
                    << " kernel " << static_cast<int>(kernel);
            }
        }
    }
}

TEST(DecodedInput, Utf16FillsTheReadersBufferAsUtf8Would) {
    // Short blocks would give a worker reading ahead a step for each, and
    // a file's steps beyond its share of the memory make the search read
    // the whole file again.
    const std::vector<std::u16string> texts = {u"plain ascii line\r\n",
                                               u"caf\u00e9 na\u00efve \u00fc\r\n",
                                               u"\u4e2d\u6587\u65e5\u672c\r\n"};
    for (const std::u16string& line : texts) {
        std::u16string text;
        while (text.size() < 1000000) {
            text += line;
        }
        Rig rig;
        const std::string path = rig.file("u.txt", utf16(text, false));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto size = static_cast<std::uint64_t>(2 * text.size() + 2);
        for (const kv::Kernel kernel : kv::supportedKernels()) {
            auto in = kv::DecodedInput::open(fd, path, size, {}, kernel);
            ASSERT_TRUE(in && in->utf16());
            std::vector<std::size_t> reads;
            const std::string got = readAll(*in, &reads);
            reads.pop_back();  // the last one takes what is left
            SCOPED_TRACE(got.substr(0, 20) + " kernel " + std::to_string(static_cast<int>(kernel)));
            EXPECT_GE(*std::min_element(reads.begin(), reads.end()), kReadBuffer / 2);
            std::string want;
            for (std::size_t i = 0; i < text.size() / line.size(); ++i) {
                want += utf8Of(line);
            }
            EXPECT_TRUE(got == want);
        }
        ::close(fd);
    }
}

// The units of a UTF-16 file large enough for helpers, with what lies on
// the edges of their stretches varied: a pair across an edge, a high half
// alone before one, a low half alone after one, a pair starting at one, a
// pair ending just before one; between them a mix of the character kinds.
std::vector<char16_t> helpedUnits(std::size_t count, unsigned seed) {
    auto next = [&](unsigned n) { return ((seed = (seed * 1103515245U) + 12345U) >> 8) % n; };
    const char16_t mix[] = {u'a', u'Z', u' ', u'\n', u'\r', 0x00E9, 0x07FF, 0x20AC, 0xD83D, 0xDE00};
    std::vector<char16_t> units(count);
    for (char16_t& u : units) {
        u = next(4) == 0 ? mix[next(10)] : static_cast<char16_t>(u'a' + next(26));
    }
    const std::size_t edge = kv::kHelpedStretch / 2;  // units a stretch
    for (std::size_t j = 1; (j * edge) + 2 < count; ++j) {
        const std::size_t e = j * edge;  // the first unit of stretch j
        switch (j % 5) {
            case 0:
                units[e - 1] = 0xD83D;
                units[e] = 0xDE00;
                break;
            case 1:
                units[e - 1] = 0xD83D;
                units[e] = u'a';
                break;
            case 2:
                units[e - 1] = u'a';
                units[e] = 0xDE00;
                break;
            case 3:
                units[e - 1] = 0xD83D;
                units[e] = 0xD83D;
                units[e + 1] = 0xDE00;
                break;
            default:
                units[e - 2] = 0xD83D;
                units[e - 1] = 0xDE00;
                units[e] = 0xDC00;
                break;
        }
    }
    return units;
}

std::string unitBytes(const std::vector<char16_t>& units, bool bigEndian) {
    std::string in;
    in.reserve(2 * units.size());
    for (const char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        in += bigEndian ? hi : lo;
        in += bigEndian ? lo : hi;
    }
    return in;
}

TEST(DecodedInput, HelpersDecodeALargeFileAsOneDecoderDoes) {
    struct Case {
        bool bigEndian;
        bool odd;              // an odd last byte
        std::uint64_t beyond;  // the size said is this much more: the file shrank
    };
    const std::vector<Case> cases = {{false, false, 0},
                                     {true, true, 0},
                                     {false, true, (2 * kv::kHelpedStretch) + 1},
                                     {true, false, 3}};
    unsigned seed = 11;
    for (const Case& c : cases) {
        const std::vector<char16_t> units =
            helpedUnits((kv::kHelpedUtf16From + (3 * kv::kHelpedStretch)) / 2 + 7, ++seed);
        Rig rig;
        const std::string bytes =
            (c.bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) +
            unitBytes(units, c.bigEndian) + (c.odd ? "x" : "");
        const std::string path = rig.file("big.txt", bytes);
        const std::string want = referenceUtf8(units, c.odd);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        kv::DecodeHelpers helpers(kv::kHelpersPerFile + 1);
        for (const kv::Kernel kernel : kv::supportedKernels()) {
            SCOPED_TRACE("big-endian " + std::to_string(c.bigEndian) + " odd " +
                         std::to_string(c.odd) + " beyond " + std::to_string(c.beyond) +
                         " kernel " + std::to_string(static_cast<int>(kernel)));
            {
                auto in = kv::DecodedInput::open(
                    fd, path, bytes.size() + c.beyond,
                    {.utf16 = true, .decompress = false, .helpers = &helpers}, kernel);
                ASSERT_TRUE(in && in->utf16());
                // The file took its helpers: one is left of the five.
                EXPECT_EQ(helpers.take(kv::kHelpersPerFile + 1), 1u);
                helpers.give(1);
                std::vector<std::size_t> reads;
                const std::string got = readAll(*in, &reads);
                EXPECT_EQ(readAll(*in), "");
                ASSERT_EQ(got.size(), want.size());
                EXPECT_TRUE(got == want);
                reads.pop_back();
                EXPECT_GE(*std::min_element(reads.begin(), reads.end()), kReadBuffer / 2);
            }
            // Closed: every helper is back.
            EXPECT_EQ(helpers.take(kv::kHelpersPerFile + 1), kv::kHelpersPerFile + 1);
            helpers.give(kv::kHelpersPerFile + 1);
        }
        ::close(fd);
    }
}

TEST(DecodedInput, ALargeFileWithNoHelperFreeOrBelowTheSizeIsDecodedByItsReader) {
    const std::vector<char16_t> units = helpedUnits(kv::kHelpedUtf16From / 2 + 100, 5);
    Rig rig;
    const std::string bytes = "\xFF\xFE" + unitBytes(units, false);
    const std::string path = rig.file("big.txt", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    kv::DecodeHelpers none(0);
    kv::DecodeHelpers some(2);
    struct Case {
        kv::DecodeHelpers* helpers;
        std::uint64_t size;
        std::size_t left;  // helpers free while the file is open
    };
    for (const Case c : {Case{&none, bytes.size(), 0}, Case{&some, kv::kHelpedUtf16From - 2, 2},
                         Case{&some, bytes.size(), 0}}) {
        auto in = kv::DecodedInput::open(fd, path, c.size,
                                         {.utf16 = true, .decompress = false, .helpers = c.helpers},
                                         kv::bestKernel());
        ASSERT_TRUE(in && in->utf16());
        EXPECT_EQ(c.helpers->take(2), c.left);
        c.helpers->give(c.left);
        const std::string got = readAll(*in);
        const std::vector<char16_t> read(
            units.begin(), units.begin() + static_cast<std::ptrdiff_t>((c.size - 2) / 2));
        EXPECT_TRUE(got == referenceUtf8(read, false)) << c.size;
    }
    ::close(fd);
}

TEST(DecodedInput, AHelperThatCannotReadGivesTheTextBeforeThatFirst) {
    // ASCII: a stretch of 512 KB decodes to 256 KB.
    const std::size_t decodedStretch = kv::kHelpedStretch / 2;
    std::string text;
    for (int i = 0; text.size() < (kv::kHelpedUtf16From / 2) + (4 * decodedStretch); ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    Rig rig;
    const std::string path =
        rig.file("big.txt", utf16(std::u16string(text.begin(), text.end()), false));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    kv::DecodeHelpers helpers(kv::kHelpersPerFile);
    auto in = kv::DecodedInput::open(fd, path, 2 + (2 * text.size()),
                                     {.utf16 = true, .decompress = false, .helpers = &helpers},
                                     kv::bestKernel());
    ASSERT_TRUE(in && in->utf16());
    // Each read ends inside a stretch.
    std::vector<char> buf(decodedStretch + (64 * 1024) + 1);
    std::string got;
    got.append(buf.data(), in->read(buf.data(), buf.size()));
    // From here on every read of the file fails (a directory read is refused).
    ASSERT_TRUE(kvtest::replaceDescriptor(fd, rig.dir.path()));
    EXPECT_TRUE(readUntilFailure(*in, got, buf.size(), path));
    // Every stretch decoded before the failure, none cut short.
    EXPECT_EQ(got.size() % decodedStretch, 0u) << got.size();
    EXPECT_GE(got.size(), 2 * decodedStretch);
    EXPECT_TRUE(text.starts_with(got));
    in.reset();
    ::close(fd);
}

// Numbered lines with a number that compresses poorly, up to `size` bytes.
std::string numberedLines(std::size_t size, std::uint32_t seed) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        seed = (seed * 1103515245U) + 12345U;
        text += "line " + std::to_string(i) + " " + std::to_string(seed >> 8) + "\n";
    }
    return text;
}

TEST(DecodedInput, AReadRefusedWhereAGzipMemberEndsIsThrownAfterItsText) {
    const std::string text = numberedLines(100000, 12345);
    std::string first = compressed(text, Format::Gzip);
    ASSERT_EQ(first[3], '\0');  // no header fields
    // A name in its header makes the member fill the first 64 KB read of
    // the file, and no byte of the next is read with it.
    constexpr std::size_t kFirstRead = 64 * 1024;
    ASSERT_LT(first.size() + 1, kFirstRead);
    first[3] = '\x08';
    first.insert(10, std::string(kFirstRead - first.size() - 1, 'n') + '\0');
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        Rig rig;
        std::string bytes = first;
        bytes.erase(10, extra);  // the next member's first byte read with it
        bytes += compressed("hit second\n", Format::Gzip);
        const std::string path = rig.file("two.gz", bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto in = kv::DecodedInput::open(fd, path, bytes.size(), {}, kv::bestKernel());
        ASSERT_TRUE(in && in->decompressed());
        // Its first read took the first 64 KB; from here on every read fails.
        ASSERT_TRUE(kvtest::replaceDescriptor(fd, rig.dir.path()));
        std::string got;
        EXPECT_TRUE(readUntilFailure(*in, got, 1 << 20, path));
        EXPECT_TRUE(got == text) << got.size();
        in.reset();
        ::close(fd);
    }
}

TEST(DecodedInput, AReadRefusedUnderCompressedUtf16IsThrownAfterTheTextBeforeIt) {
    // The text decoded before a refused read is given first, as for UTF-8:
    // UTF-16 is decoded from several reads of what is under it per call.
    const std::string text = numberedLines(2000000, 54321);
    const std::string gz =
        compressed(utf16(std::u16string(text.begin(), text.end()), false), Format::Gzip);
    // The file's first read takes 64 KB of it; all that holds is given.
    constexpr std::size_t kFirstRead = 64 * 1024;
    ASSERT_GT(gz.size(), 2 * kFirstRead);
    Rig rig;
    const std::string cutPath = rig.file("cut.gz", gz.substr(0, kFirstRead));
    const int cutFd = ::open(cutPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(cutFd, 0);
    auto cut = kv::DecodedInput::open(cutFd, cutPath, kFirstRead, {}, kv::bestKernel());
    ASSERT_TRUE(cut && cut->utf16());
    std::string before = readAll(*cut);
    ASSERT_FALSE(cut->damage().empty());
    cut.reset();
    ::close(cutFd);
    if (before.ends_with("\xEF\xBF\xBD")) {
        before.resize(before.size() - 3);  // a unit it was cut in
    }
    ASSERT_TRUE(text.starts_with(before));
    // Its UTF-16, over 256 KB, takes the decoder more than one read.
    ASSERT_GT(before.size(), 2 * kFirstRead);
    for (const std::size_t first : {std::size_t{16}, std::size_t{300 * 1024}}) {
        SCOPED_TRACE(first);
        const std::string path = rig.file("u.gz", gz);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto in = kv::DecodedInput::open(fd, path, gz.size(), {}, kv::bestKernel());
        ASSERT_TRUE(in && in->utf16());
        std::vector<char> buf(first);
        std::string got(buf.data(), in->read(buf.data(), buf.size()));
        // From here on every read of the file fails.
        ASSERT_TRUE(kvtest::replaceDescriptor(fd, rig.dir.path()));
        EXPECT_TRUE(readUntilFailure(*in, got, 1 << 20, path));
        EXPECT_TRUE(text.starts_with(got));
        EXPECT_GE(got.size(), before.size());
        in.reset();
        ::close(fd);
    }
}

TEST(DecodedSearch, ALargeUtf16FileGivesTheSameRecordsWithHelpers) {
    // Lines around every stretch edge; a record on some of them.
    std::u16string text;
    for (int i = 1; text.size() * 2 < kv::kHelpedUtf16From + kv::kHelpedStretch; ++i) {
        const std::string line = (i % 613 == 0 ? "an Error \u00e9 " : "line \u00fc ") +
                                 std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
        for (const char ch : line) {
            text += static_cast<char16_t>(static_cast<unsigned char>(ch));
        }
        if (i % 1001 == 0) {
            text += u"\U0001F600 error pair\r";
        }
    }
    for (const bool bigEndian : {false, true}) {
        Lines want;
        for (const unsigned threads : {1U, 4U}) {
            Rig rig(true, {.threads = threads});
            rig.list.append("File=" + rig.file("u16.txt", utf16(text, bigEndian)));
            rig.list.append("File=" + rig.file("after.txt", "error after\r\n"));
            rig.find("error");
            if (threads == 1) {
                want = records(rig);
                EXPECT_GT(want.size(), 100u);
            } else {
                EXPECT_EQ(records(rig), want) << bigEndian;
            }
            EXPECT_TRUE(rig.messages.shown.empty());
        }
    }
}

TEST(DecodedSearch, FindsUtf16TextByItsDecodedLines) {
    struct Case {
        const char* what;
        std::string bytes;
        Lines found;  // searching "error"
    };
    const std::u16string text = u"Error one\r\nok\r\nan error \U0001F600\r\nERROR last";
    // Without a BOM the bytes are searched as they stand, and the zero byte after each letter
    // keeps "error" from matching. A lone FF is half a BOM and is no sign of UTF-16.
    const std::vector<Case> cases = {
        {"LE with CR LF, no final line end",
         utf16(text, false),
         {"1:f Error one", "3:f an error \xF0\x9F\x98\x80", "4:f ERROR last"}},
        {"BE with CR LF, no final line end",
         utf16(text, true),
         {"1:f Error one", "3:f an error \xF0\x9F\x98\x80", "4:f ERROR last"}},
        {"LE, LF ends and a final one",
         utf16(u"x\nError\n\nerror\n", false),
         {"2:f Error", "4:f error"}},
        {"BE, CR ends and a final one", utf16(u"x\rError\r", true), {"2:f Error"}},
        {"odd last byte", utf16(u"error", false) + "e", {"1:f error\xEF\xBF\xBD"}},
        {"lone surrogate", utf16(u"err\xDC00or error", false), {"1:f err\xEF\xBF\xBDor error"}},
        {"U+001A ends the file",
         utf16(u"error\r\n\x1A"
               u"error",
               false),
         {"1:f error"}},
        {"BOM only", "\xFF\xFE", {}},
        {"one byte", "\xFF", {}},
        {"no BOM: bytes as they are", utf16(u"error", false, false), {}},
    };
    // Five bytes is odd on purpose: units of two bytes and surrogate pairs are split between
    // reads. The large buffer takes each case in one piece.
    for (const std::size_t buffer : {std::size_t{5}, std::size_t{256 * 1024}}) {
        for (const Case& c : cases) {
            Rig rig(true, {.bufferSize = buffer});
            rig.list.append("File=" + rig.file("f", c.bytes));
            rig.find("error");
            EXPECT_EQ(records(rig), c.found) << c.what << ", buffer " << buffer;
            // Invalid units are replaced without a word; they do not count as damage to the file.
            EXPECT_TRUE(rig.messages.shown.empty()) << c.what;
        }
    }
}

TEST(DecodedSearch, ALongDecodedLineIsReadAgainForItsRecord) {
    // Longer than the buffer: the record's text is decoded a second time.
    std::u16string longLine(3000, u'x');
    // The match sits between text of one byte and text of two bytes per character in UTF-8. It
    // starts 3000 bytes into the decoded line but 6000 bytes into the UTF-16 one, so offsets of
    // the two kinds cannot be mixed up unnoticed.
    longLine += u"error";
    longLine += std::u16string(3000, u'\u00E9');
    // The same line in UTF-8: 3000 + 5 + 6000 = 9005 bytes, against a buffer of 512.
    const std::string text8 = std::string(3000, 'x') + "error" + [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) {
            s += "\xC3\xA9";
        }
        return s;
    }();
    // The second round puts the UTF-16 inside gzip, so the text read again has to pass through
    // both decompression and decoding.
    for (const bool gz : {false, true}) {
        Rig rig(true, {.bufferSize = 512});
        const std::string bytes = utf16(u"first\r\n" + longLine + u"\r\nerror 3", false);
        const std::string path =
            gz ? rig.file("long.txt.gz", compressed(bytes, Format::Gzip)) : rig.file("long", bytes);
        rig.list.append("File=" + path);
        rig.find("error");
        ASSERT_EQ(rig.mmo2.lines.size(), 4u) << gz;
        EXPECT_EQ(rig.mmo2.lines[0], "2:" + path);
        EXPECT_EQ(rig.mmo2.lines[1], text8);
        EXPECT_EQ(rig.mmo2.lines[2], "3:" + path);
        EXPECT_EQ(rig.mmo2.lines[3], "error 3");
        // The stored records must hold the whole long line too, with CR LF after each location and
        // each text.
        std::string stored = "2:" + path + "\r\n";
        stored += text8;
        stored += "\r\n3:" + path + "\r\nerror 3\r\n";
        EXPECT_EQ(rig.storedRecords(), stored);
    }
}

TEST(DecodedSearch, DecodingALongLineAgainGivesTheWindowItsTurns) {
    // The text before the line is decoded again for its record, a piece at a
    // time with a yield between pieces, as the line itself was read; a Stop
    // asked for then ends the search after that record, which stays whole.
    constexpr std::size_t kBuffer = 512;
    std::u16string before;
    for (int i = 0; i < 4000; ++i) {
        before += u"short line\r\n";  // 48,000 decoded bytes
    }
    const std::u16string longLine =
        std::u16string(3000, u'x') + u"error" + std::u16string(3000, u'y');
    const std::string text8 = std::string(3000, 'x') + "error" + std::string(3000, 'y');
    for (const bool gz : {false, true}) {
        long yields[2] = {0, 0};
        for (const bool withBefore : {false, true}) {
            Rig rig(true, {.bufferSize = kBuffer});
            const std::string bytes =
                utf16((withBefore ? before : u"") + longLine + u"\r\nerror after", false);
            const std::string path = gz ? rig.file("l.txt.gz", compressed(bytes, Format::Gzip))
                                        : rig.file("l.txt", bytes);
            rig.list.append("File=" + path);
            rig.list.append("File=" + rig.file("next.txt", "error next"));
            long atStop = 0;
            rig.yield.duringLongLine = [&] {
                // Inside the text before the line: no record yet.
                if (withBefore && rig.yield.midLines == 40 && rig.mmo2.lines.empty()) {
                    atStop = rig.yield.midLines;
                    rig.engine.Stop_Search();
                }
            };
            rig.find("error");
            yields[withBefore ? 1 : 0] = rig.yield.midLines;
            const std::string line = std::to_string(withBefore ? 4001 : 1) + ":" + path;
            if (withBefore) {
                EXPECT_EQ(atStop, 40) << gz;
                // Stop came before the record began: the record is made whole, then the
                // search ends.
                EXPECT_EQ(rig.mmo2.lines, (Lines{line, text8})) << gz;
                std::string stored = line + "\r\n";
                stored += text8;
                stored += "\r\n";
                EXPECT_EQ(rig.storedRecords(), stored) << gz;
            } else {
                EXPECT_EQ(rig.mmo2.lines.size(), 6u) << gz;
            }
            EXPECT_FALSE(rig.engine.flags().SearchInProgress);
        }
        // A yield at least every buffer of the text before the line.
        EXPECT_GE(yields[1] - yields[0], static_cast<long>(48000 / kBuffer) - 1) << gz;
    }
}

TEST(DecodedSearch, FindsTheTextOfEveryCompressedFormat) {
    const std::string text = "first line\r\nError here\nnothing\n\nlast error";
    for (const FormatCase& f : kFormats) {
        for (const bool named : {true, false}) {
            // Seven bytes is less than most of these lines, so decompressed text arrives in pieces
            // that end inside a line.
            Rig rig(true, {.bufferSize = 7});
            // Without its extension the file is known by its first bytes.
            const std::string path = rig.file(std::string("log") + (named ? f.extension : ".1"),
                                              compressed(text, f.format));
            rig.list.append("File=" + path);
            rig.find("error");
            const std::string name = path.substr(path.rfind('/') + 1);
            EXPECT_EQ(records(rig),
                      (Lines{"2:" + name + " Error here", "5:" + name + " last error"}))
                << f.extension << " named " << named;
            EXPECT_TRUE(rig.messages.shown.empty()) << f.extension;
        }
    }
}

TEST(DecodedSearch, TheSummarySaysWhatWasDecoded) {
    Rig rig;
    rig.list.append("File=" + rig.file("a.txt", utf16(u"hit", false)));
    rig.list.append("File=" + rig.file("b.txt", utf16(u"hit", true)));
    rig.list.append("File=" + rig.file("c.gz", compressed("hit", Format::Gzip)));
    // UTF-16 inside zstd is counted under both headings. That makes 3 for UTF-16 (a, b, d) and 2
    // for decompressed (c, d), while e.txt counts in neither.
    rig.list.append("File=" + rig.file("d.zst", compressed(utf16(u"hit", false), Format::Zstd)));
    rig.list.append("File=" + rig.file("e.txt", "hit"));
    rig.find("hit");
    EXPECT_EQ(rig.mmo.lines, (Lines{"hit", "hit", "hit", "hit", "hit"}));
    const kv::SearchSummary& s = rig.views.lastSummary();
    EXPECT_EQ(s.utf16, 3u);
    EXPECT_EQ(s.decompressed, 2u);
    const std::string text = kv::summaryText(s);
    EXPECT_NE(text.find("; 3 files decoded from UTF-16, 2 decompressed"), std::string::npos)
        << text;
    // The singular form, and a count of zero leaves its part out: with no UTF-16 file the text
    // goes straight from the semicolon to "1 file decompressed".
    kv::SearchSummary one;
    one.decompressed = 1;
    EXPECT_NE(kv::summaryText(one).find("; 1 file decompressed"), std::string::npos);
    kv::SearchSummary none;
    EXPECT_EQ(kv::summaryText(none).find("decompressed"), std::string::npos);
}

TEST(DecodedSearch, DecompressOffAndFilesThatAreNotWhatTheirNameSays) {
    {
        // Turned off, a compressed file is bytes again.
        Rig rig(true, {.decode = {.utf16 = true, .decompress = false}});
        // The packed bytes do not show the word "hit", so an empty result proves that the file was
        // not unpacked.
        rig.list.append("File=" + rig.file("a.gz", compressed("hit", Format::Gzip)));
        rig.find("hit");
        EXPECT_TRUE(rig.mmo.lines.empty());
    }
    Rig rig;
    // A .gz that is plain text, a gzip of nothing, a stray magic byte.
    rig.list.append("File=" + rig.file("plain.gz", "hit plain\r\n"));
    // A valid stream that unpacks to nothing: it gives no record but does count as decompressed.
    // The files with no byte and with one byte beside it do not count, and neither do the two that
    // are plain text.
    rig.list.append("File=" + rig.file("empty.gz", compressed("", Format::Gzip)));
    rig.list.append("File=" + rig.file("nothing.xz", ""));
    rig.list.append("File=" + rig.file("one.zst", "\x28"));
    rig.list.append("File=" + rig.file("bz.txt", "BZh hit, not bzip2"));
    rig.find("hit");
    // bz.txt starts like bzip2 and is not: read as it is.
    EXPECT_EQ(records(rig), (Lines{"1:plain.gz hit plain", "1:bz.txt BZh hit, not bzip2"}));
    EXPECT_EQ(rig.views.lastSummary().decompressed, 1u);  // empty.gz
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front();
}

TEST(DecodedSearch, ADamagedStreamIsReportedAndTheRecordsBeforeItStay) {
    // Longer than bzip2's largest block: what comes before the damage is
    // whole blocks.
    std::string text;
    // One hit in 10000 lines gives 30 hits spread evenly over about 3.5 MB, so a cut anywhere past
    // the first part leaves some and loses some.
    for (int i = 1; i <= 300000; ++i) {
        text += "line " + std::to_string(i) + (i % 10000 == 0 ? " hit" : "") + "\n";
    }
    for (const FormatCase& f : kFormats) {
        Rig rig;
        const std::string whole = compressed(text, f.format);
        // Two thirds of the packed bytes: the stream starts well and then breaks off.
        const std::string path =
            rig.file(std::string("cut") + f.extension, whole.substr(0, whole.size() * 2 / 3));
        const std::string after = rig.file("after.txt", "hit after");
        rig.list.append("File=" + path);
        rig.list.append("File=" + after);
        rig.find("hit");
        const Lines& got = rig.mmo.lines;
        ASSERT_GE(got.size(), 2u) << f.extension;
        // An undamaged run would show 31 lines, the 30 hits and "hit after". Fewer than 31 means
        // that the cut did lose hits, and at least 2 means that some before it were kept.
        EXPECT_LT(got.size(), 31u) << f.extension;
        EXPECT_EQ(got.front(), "line 10000 hit") << f.extension;
        EXPECT_EQ(got.back(), "hit after") << f.extension;  // the search goes on
        ASSERT_EQ(rig.messages.shown.size(), 1u) << f.extension;
        // rfind with position 0 tests for a prefix. The reason inside the brackets is left
        // unchecked; the words before and after it are tested separately.
        EXPECT_EQ(rig.messages.shown[0].rfind("information: File " + path + " is damaged (", 0), 0u)
            << rig.messages.shown[0];
        EXPECT_NE(rig.messages.shown[0].find("); the records found before the damage are kept"),
                  std::string::npos);
    }
}

TEST(DecodedSearch, ADamagedGzipMemberIsReportedWhateverItDecodesTo) {
    std::string text;
    for (int i = 1; i <= 20000; ++i) {
        text += "line " + std::to_string(i) + (i % 1000 == 0 ? " hit" : "") + "\n";
    }
    const std::string gz = compressed(text, Format::Gzip);
    const std::string second = compressed("hit second\n", Format::Gzip);
    auto changed = [&](std::size_t at, std::string_view bytes) {
        std::string out = gz;
        out.replace(at, bytes.size(), bytes);
        return out;
    };
    const Lines all = [&] {
        Lines out;
        for (int i = 1000; i <= 20000; i += 1000) {
            out.push_back("line " + std::to_string(i) + " hit");
        }
        return out;
    }();
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t least;  // records that must be found, in order
        std::size_t most;   // of a damaged stream, what it gave before the damage
        bool damaged;
    };
    const std::vector<Case> cases = {
        // The text decodes whole; only the trailer tells.
        {"CRC wrong", changed(gz.size() - 8, "\x01\x02\x03\x04"), 20, 20, true},
        {"length wrong", changed(gz.size() - 4, "\x09"), 20, 20, true},
        // What the damage decodes to before it is known can be anything.
        {"zeros inside", changed(gz.size() / 2, std::string(16, '\0')), 5, SIZE_MAX, true},
        {"two members", gz + second, 21, 21, false},
        {"zeros after the last member", gz + std::string(512, '\0'), 20, 20, false},
        {"a second member cut in its trailer", gz + second.substr(0, second.size() - 5), 20, 21,
         true},
        {"a second member cut after its first byte", gz + second.substr(0, 1), 20, 20, true},
        // gzip warns of these: what follows may be a member with its text.
        {"a second member whose magic is damaged", gz + "\x1E" + second.substr(1), 20, 20, true},
        {"garbage after the last member", gz + "garbage", 20, 20, true},
        {"a member after zeros", gz + std::string(10, '\0') + second, 20, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        const std::string path = rig.file("a.gz", c.bytes);
        rig.list.append("File=" + path);
        rig.find("hit");
        const Lines& got = rig.mmo.lines;
        Lines want = all;
        if (c.least == 21) {
            want.push_back("hit second");
        }
        ASSERT_GE(got.size(), c.least);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(c.least),
                               got.begin()));
        if (c.damaged) {
            EXPECT_LE(got.size(), c.most);
            ASSERT_EQ(rig.messages.shown.size(), 1u);
            EXPECT_EQ(rig.messages.shown[0].rfind("information: File " + path + " is damaged (", 0),
                      0u)
                << rig.messages.shown[0];
        } else {
            EXPECT_EQ(got, want);
            EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front();
        }
    }
}

TEST(DecodedSearch, AStreamCutInItsFirstBytesIsReportedAsDamaged) {
    // Too little for libarchive to know the format: it would give the
    // compressed bytes as text, and nothing would be said.
    const std::string text(5000, 'x');
    for (const FormatCase& f : kFormats) {
        if (f.format == Format::Bzip2) {
            continue;  // "BZh" can begin text
        }
        const std::string whole = compressed(text + " hit\n", f.format);
        for (const std::size_t cut : {std::size_t{6}, std::size_t{10}, std::size_t{18}}) {
            Rig rig;
            const std::string path =
                rig.file(std::string("cut") + f.extension, whole.substr(0, cut));
            rig.list.append("File=" + path);
            rig.find(whole.substr(0, 1));  // found in the bytes, were they read as such
            SCOPED_TRACE(std::string(f.extension) + " cut " + std::to_string(cut));
            EXPECT_TRUE(rig.mmo.lines.empty());
            ASSERT_EQ(rig.messages.shown.size(), 1u);
            EXPECT_EQ(rig.messages.shown[0].rfind("information: File " + path + " is damaged (", 0),
                      0u)
                << rig.messages.shown[0];
        }
    }
}

TEST(DecodedSearch, StopInsideADecodedFileKeepsWhatWasFoundAndReadsNoFurther) {
    std::string text;
    for (int i = 1; i <= 5000; ++i) {
        text += "hit " + std::to_string(i) + "\r\n";
    }
    for (const bool gz : {true, false}) {
        Rig rig(true, {.bufferSize = 64});
        // The text is ASCII, so widening each char to one unit gives valid UTF-16.
        const std::string path =
            gz ? rig.file("a.gz", compressed(text, Format::Gzip))
               : rig.file("a.txt", utf16(std::u16string(text.begin(), text.end()), false));
        rig.list.append("File=" + path);
        rig.list.append("File=" + rig.file("b.txt", "hit b"));
        rig.yield.afterLine[1234] = [&] { rig.engine.Stop_Search(); };
        rig.find("hit");
        // Exactly 1234: hits that follow in text already decoded are not shown, and b.txt, which
        // would add "hit b", is not searched.
        EXPECT_EQ(rig.mmo.lines.size(), 1234u) << gz;
        EXPECT_EQ(rig.mmo.lines.back(), "hit 1234") << gz;
        EXPECT_TRUE(rig.messages.shown.empty());
        EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    }
}

// The peak of resident memory since it was last reset, in KB.
long peakResidentKB() {
    // Linux gives the peak as a line such as "VmHWM:    5120 kB". The label is 6 characters long;
    // stol skips the blanks and stops before the unit, giving 5120. Without such a line the result
    // is -1, which the caller's check for a value above 0 turns into a failure.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(DecodedSearch, AGigabyteOfDecompressedTextTakesBoundedMemory) {
    // One zstd frame of 1 MB of lines, 1024 times over (zstd reads frames on
    // end), then one that holds the only match.
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i) {
        lines += "an ordinary log line, number " + std::to_string(i) + "\n";
    }
    // The loop overshoots 1 MB by part of a line. Cutting to size may leave a broken last line, so
    // its last byte is made a line end; otherwise it would run on into the first line of the next
    // frame and the line count would be wrong.
    lines.resize(1u << 20);
    lines.back() = '\n';
    const std::uint64_t perFrame = std::count(lines.begin(), lines.end(), '\n');
    const std::string frame = compressed(lines, Format::Zstd);
    Rig rig;
    const std::string path = rig.dir.file("huge.log.zst");
    {
        // The block closes the stream, so the file is complete on disk before the search opens it.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 1024; ++i) {
            out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        }
        const std::string last = compressed("the needle\n", Format::Zstd);
        out.write(last.data(), static_cast<std::streamsize>(last.size()));
    }
    rig.list.append("File=" + path);
    // The temporary stream is flushed and closed at the end of this statement, so the peak is
    // reset before it is read. The test's own strings are already in memory and count in before,
    // not in the growth.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long before = peakResidentKB();
    ASSERT_GT(before, 0);
    rig.find("NEEDLE");
    const long growth = peakResidentKB() - before;
    EXPECT_EQ(rig.mmo2.lines,
              (Lines{std::to_string((perFrame * 1024) + 1) + ":" + path, "the needle"}));
    // The summary counts decompressed bytes: 1024 frames of 1 MB are 2^30, and "the needle" with
    // its line end adds 11.
    EXPECT_EQ(rig.views.lastSummary().bytes, (std::uint64_t{1} << 30) + 11);
    // Buffers of a few hundred KB, far from the gigabyte read.
    EXPECT_LT(growth, 64 * 1024) << growth << " KB";
}

}  // namespace
