// The JSON and CSV forms, read back by independent readers: Python's json,
// base64 and csv modules. Each record's path and text come back as hex, so
// the bytes compare exactly.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "TestFiles.h"
#include "search/ExportForms.h"

namespace {

struct Outcome {
    std::string out;
    int status = -1;
};

Outcome runShell(const std::string& command) {
    Outcome r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        r.out.append(buf, n);
    }
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Python reads the file and prints one line per record, hex of each field's
// bytes, then what it found at the end.
constexpr const char* kJsonReader = R"(
import base64, json, sys
lines = open(sys.argv[1], 'rb').read().decode('utf-8').split('\n')
assert lines[-1] == '', 'the last object ends in LF'
objects = [json.loads(l) for l in lines[:-1]]
for o in objects[:-1]:
    assert o['type'] == 'match', o
    path = o['path'].encode('utf-8') if 'path' in o else base64.b64decode(o['path_bytes'], validate=True)
    text = o['text'].encode('utf-8') if 'text' in o else base64.b64decode(o['text_bytes'], validate=True)
    assert ('text' in o) != ('text_bytes' in o), o
    print(path.hex(), o['line'], text.hex(), 'text' if 'text' in o else 'bytes')
s = objects[-1]
assert s['type'] == 'summary', s
print('summary', s['records'], len(s))
)";

constexpr const char* kCsvReader = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:
    rows = list(csv.reader(f, strict=True))
assert open(sys.argv[1], 'rb').read().endswith(b'\r\n')
print('header', ','.join(rows[0]))
for r in rows[1:]:
    assert len(r) == 3, r
    print(r[0].encode('utf-8').hex(), r[1], r[2].encode('utf-8').hex())
)";

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A text in pieces of a given size, as a long stored line comes.
class PiecedText : public kv::RecordText {
  public:
    PiecedText(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
    std::string_view next() override {
        const std::string_view p = text_.substr(std::min(at_, text_.size()), piece_);
        at_ += p.size();
        return p;
    }
    void rewind() override {
        at_ = 0;
        ++rewinds;
    }
    int rewinds = 0;

  private:
    std::string_view text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

struct Record {
    std::string path;
    std::string text;
};

// Paths and texts that break writers: quotes, commas, backslashes, controls,
// a NUL, UTF-8 of every length, and bytes that are not UTF-8 (alone,
// overlong, a surrogate, cut short at the end).
std::vector<Record> hostileRecords() {
    return {
        {"/plain/a.txt", "needle in a line"},
        {"/q/\"quoted\", with comma.txt", "say \"hi\", then \\ back\tslash"},
        {"/ctl/c.txt", std::string("nul\0and\x01\x1f\x7f", 10)},
        {"/u/caf\xC3\xA9.txt", "\xE2\x82\xAC 5, \xF0\x9F\x98\x80 smile"},
        {"/lat/caf\xE9.txt", "caf\xE9 cr\xE8me \x80\x9F"},
        {"/bad/x.txt", "overlong \xC0\x80 surrogate \xED\xA0\x80 high \xF4\x90\x80\x80"},
        {"/cut/x.txt", "cut at the end \xE2\x82"},
        {"/empty/x.txt", ""},
    };
}

std::string writeWith(kv::ResultsWriter& writer, const std::vector<Record>& records,
                      std::size_t piece) {
    std::string out;
    const kv::ExportOut put = [&](std::string_view s) { out.append(s); };
    writer.begin(put);
    std::int64_t line = 1;
    for (const Record& r : records) {
        PiecedText text(r.text, piece);
        writer.record(std::to_string(line++) + ":" + r.path, text, put);
    }
    writer.end(put);
    return out;
}

Outcome readWithPython(const kvtest::TempDir& dir, const char* script, const std::string& bytes) {
    const std::string file = dir.write("export", bytes);
    const std::string reader = dir.write("reader.py", script);
    return runShell("python3 '" + reader + "' '" + file + "'");
}

TEST(ExportForms, JsonIsReadBackByPythonWithEveryByteOfEveryRecord) {
    kvtest::TempDir dir;
    const std::vector<Record> records = hostileRecords();
    // Held whole, and in pieces of 1 and 3 bytes longer than a hold of 4, so
    // that sequences and base64 groups are cut at every place.
    for (const std::size_t piece : {std::size_t{1024}, std::size_t{1}, std::size_t{3}}) {
        kv::JsonWriter json(piece == 1024 ? 1 << 20 : 4);
        const std::string bytes = writeWith(json, records, piece);
        const Outcome r = readWithPython(dir, kJsonReader, bytes);
        ASSERT_EQ(r.status, 0) << r.out << bytes;
        std::string expected;
        std::int64_t line = 1;
        for (const Record& rec : records) {
            expected += hex(rec.path) + " " + std::to_string(line++) + " " + hex(rec.text) + " " +
                        (kv::isValidUtf8(rec.text) ? "text" : "bytes") + "\n";
        }
        // The window's summary: its type and the records only.
        expected += "summary 8 2\n";
        EXPECT_EQ(r.out, expected) << "pieces of " << piece;
    }
    // Which texts are not UTF-8: the cut, the Latin-1 and the bad forms.
    EXPECT_FALSE(kv::isValidUtf8(records[4].text));
    EXPECT_FALSE(kv::isValidUtf8(records[5].text));
    EXPECT_FALSE(kv::isValidUtf8(records[6].text));
    EXPECT_TRUE(kv::isValidUtf8(records[3].text));
    EXPECT_TRUE(kv::isValidUtf8(records[2].text));
}

TEST(ExportForms, AJsonTextLongerThanItsHoldIsReadAgainNotKept) {
    kv::JsonWriter json(8);
    std::string out;
    const std::string text(100, 'x');
    PiecedText pieces(text, 10);
    json.record("1:/a", pieces, [&](std::string_view s) { out.append(s); });
    EXPECT_EQ(pieces.rewinds, 1);
    EXPECT_EQ(out, "{\"type\":\"match\",\"path\":\"/a\",\"line\":1,\"text\":\"" + text + "\"}\n");
    PiecedText shortOne("abc", 10);
    json.record("2:/a", shortOne, [&](std::string_view) {});
    EXPECT_EQ(shortOne.rewinds, 0);
}

TEST(ExportForms, JsonSummaryNamesTheFilesNotOpenedWithTheirReasons) {
    kvtest::TempDir dir;
    kv::JsonWriter json;
    kv::SearchSummary s;
    s.files = 3;
    s.bytes = 12345;
    s.seconds = 0.25;
    s.unopened = {{"/gone \"x\"", "No such file or directory"}, {"/bad\xFF", "Is a folder"}};
    json.setSummary(s);
    std::string out;
    json.end([&](std::string_view b) { out.append(b); });
    const std::string script = R"(
import base64, json, sys
s = json.loads(open(sys.argv[1], 'rb').read())
print(s['type'], s['files'], s['bytes'], s['seconds'], s['records'])
for u in s['unopened']:
    p = u['path'].encode() if 'path' in u else base64.b64decode(u['path_bytes'])
    print(p.hex(), u['reason'])
)";
    const Outcome r = readWithPython(dir, script.c_str(), out);
    ASSERT_EQ(r.status, 0) << r.out << out;
    EXPECT_EQ(r.out, "summary 3 12345 0.25 0\n" + hex("/gone \"x\"") +
                         " No such file or directory\n" + hex("/bad\xFF") + " Is a folder\n");
}

TEST(ExportForms, CsvIsReadBackByPythonWithTheTextAsTheViewsShowIt) {
    kvtest::TempDir dir;
    const std::vector<Record> records = hostileRecords();
    for (const std::size_t piece : {std::size_t{1024}, std::size_t{1}, std::size_t{2}}) {
        kv::CsvWriter csv;
        const std::string bytes = writeWith(csv, records, piece);
        const Outcome r = readWithPython(dir, kCsvReader, bytes);
        ASSERT_EQ(r.status, 0) << r.out << bytes;
        std::string expected = "header path,line,text\n";
        std::int64_t line = 1;
        for (const Record& rec : records) {
            expected += hex(kv::shownAsUtf8(rec.path)) + " " + std::to_string(line++) + " " +
                        hex(kv::shownAsUtf8(rec.text)) + "\n";
        }
        EXPECT_EQ(r.out, expected) << "pieces of " << piece;
    }
    // Byte E9 is "é", 80 the euro sign, as Windows-1252 has them.
    EXPECT_EQ(kv::shownAsUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(kv::shownAsUtf8("\xE2\x82"), "\xC3\xA2\xE2\x80\x9A");
}

TEST(ExportForms, Base64IsPythonsBase64) {
    kvtest::TempDir dir;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    for (const std::string& s : {std::string(""), std::string("f"), std::string("fo"),
                                 std::string("foo"), std::string("foob"), all}) {
        const std::string file = dir.write("b64", s);
        const Outcome r = runShell(
            "python3 -c \"import base64,sys; "
            "print(base64.b64encode(open(sys.argv[1],'rb').read()).decode(), end='')\" '" +
            file + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(kv::base64(s), r.out) << s.size();
    }
}

TEST(ExportForms, FileCountsFollowTheRunsOfOnePath) {
    const std::vector<Record> records = {{"/a", "1"}, {"/a", "2"}, {"/b:c", "3"}, {"/a", "4"}};
    kv::FileCountWriter count(false);
    EXPECT_EQ(writeWith(count, records, 8), "/a:2\n/b:c:1\n/a:1\n");
    kv::FileCountWriter names(true);
    EXPECT_EQ(writeWith(names, records, 8), "/a\n/b:c\n/a\n");
    kv::FileCountWriter none(true);
    EXPECT_EQ(writeWith(none, {}, 8), "");
}

// The engine's export through a writer: a stored line longer than the
// engine's buffer, with a byte that is not UTF-8 at its far end, is read
// again from the store for its base64.
TEST(ExportForms, TheEngineExportsLongStoredLinesWhole) {
    kvtest::EngineRig rig(true, kv::SearchTuning{.bufferSize = 64});
    const std::string longValid = "needle " + std::string(500, 'v') + " \xC3\xA9 end";
    const std::string longBad = "needle " + std::string(500, 'b') + " \xE9";
    const std::string data =
        rig.file("d.txt", "short needle\n" + longValid + "\n" + "x\n" + longBad + "\n");
    rig.list.append("File=" + data);
    rig.find("needle");
    ASSERT_EQ(rig.engine.hitCount(), 3u);
    // A hold smaller than the lines: the long texts are read twice.
    kv::JsonWriter json(16);
    const std::string target = rig.dir.file("out.json");
    rig.engine.SaveResults(target, json);
    EXPECT_TRUE(rig.messages.shown.empty());
    kvtest::TempDir py;
    const Outcome r = readWithPython(py, kJsonReader, kvtest::readFile(target));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, hex(data) + " 1 " + hex("short needle") + " text\n" + hex(data) + " 2 " +
                         hex(longValid) + " text\n" + hex(data) + " 4 " + hex(longBad) +
                         " bytes\nsummary 3 2\n");

    kv::CsvWriter csv;
    const std::string csvTarget = rig.dir.file("out.csv");
    rig.engine.SaveResults(csvTarget, csv);
    const Outcome c = readWithPython(py, kCsvReader, kvtest::readFile(csvTarget));
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find(hex(kv::shownAsUtf8(longBad))), std::string::npos) << c.out;

    // Refused while a search runs, and the old file is left whole.
    rig.file("old.json", "old");
    rig.engine.flags().SearchInProgress = true;
    rig.engine.SaveResults(rig.dir.file("old.json"), json);
    rig.engine.flags().SearchInProgress = false;
    EXPECT_EQ(rig.messages.shown.back(), "information: Search still in progress. Try again later.");
    EXPECT_EQ(kvtest::readFile(rig.dir.file("old.json")), "old");
}

}  // namespace
