// Records written out as the search finds them, with nothing stored, give
// the bytes the export of the store gives, in every form, for every kind of
// file: the two paths run side by side over one table of fixtures.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompressedFixtures.h"
#include "EngineRig.h"
#include "Fakes.h"
#include "TestFiles.h"
#include "search/ContextForms.h"
#include "search/ExportForms.h"
#include "search/ExportSink.h"

namespace {

struct Form {
    const char* name;
    // A fresh writer and the writer it drives, for each run.
    std::function<std::shared_ptr<kv::ResultsWriter>()> make;
    bool rereads = false;
};

// A writer that owns the JSON writer it writes through.
struct JsonContext : kv::ResultsWriter {
    kv::JsonWriter json{16};
    kv::ContextWriter context{1, 1, kv::bestKernel(), &json};
    void begin(const kv::ExportOut& out) override { context.begin(out); }
    void record(std::string_view location, kv::RecordText& text,
                const kv::ExportOut& out) override {
        context.record(location, text, out);
    }
    void end(const kv::ExportOut& out) override { context.end(out); }
};

const std::vector<Form> kForms = {
    {"text", [] { return std::make_shared<kv::TextFormWriter>(true); }},
    {"text without file info", [] { return std::make_shared<kv::TextFormWriter>(false); }},
    // A hold smaller than the long lines: those are read twice.
    {"json", [] { return std::make_shared<kv::JsonWriter>(16); }, true},
    {"csv", [] { return std::make_shared<kv::CsvWriter>(); }},
    {"count", [] { return std::make_shared<kv::FileCountWriter>(false); }},
    {"files", [] { return std::make_shared<kv::FileCountWriter>(true); }},
    {"context", [] { return std::make_shared<kv::ContextWriter>(1, 2, kv::bestKernel()); }},
    {"json context", [] { return std::make_shared<JsonContext>(); }, true},
};

// The entries of the list: files of every kind that reach the records.
std::vector<std::string> fixtures(kvtest::TempDir& dir) {
    const std::string longValid = "a needle " + std::string(300, 'v') + " \xC3\xA9 end";
    const std::string longBad = std::string(200, 'b') + " \xE9 needle";
    const std::string longNoMatch(400, 'n');
    return {
        dir.write("plain.txt", "needle one\nnothing\n\nNEEDLE two\r\nlast needle\n"),
        dir.write("no-final-end.txt", "x\nthe needle"),
        dir.write("long.txt", "short needle\n" + longValid + "\n" + longNoMatch + "\nx\n" +
                                  longBad + "\nneedle after\n"),
        dir.write("long-at-end.txt", "needle\n" + longValid),
        dir.write("bytes.txt", "caf\xE9 needle\n\"quoted\", needle\nnone\n"),
        dir.write("u16.txt", kvtest::utf16(u"one needle\r\ntwo\r\nneedle \u00e9\r\n", false)),
        dir.write("z.txt.gz",
                  kvtest::compressed("gz needle\nno\n" + longValid + "\n", kvtest::Format::Gzip)),
        dir.write("none.txt", "nothing here\n"),
        dir.file("missing.txt"),
        dir.write("empty.txt", ""),
    };
}

std::string viaStore(const Form& form, std::size_t bufferSize,
                     const std::vector<std::string>& paths) {
    kvtest::EngineRig rig(true, kv::SearchTuning{.bufferSize = bufferSize,
                                                 .decode = {.utf16 = true, .decompress = true}});
    for (const std::string& path : paths) {
        rig.list.append("File=" + path);
    }
    rig.find("needle");
    const std::shared_ptr<kv::ResultsWriter> writer = form.make();
    const std::string target = rig.dir.file("out");
    rig.engine.SaveResults(target, *writer);
    return kvtest::readFile(target);
}

struct Straight {
    std::string out;
    std::uint64_t records = 0;
    std::vector<std::string> messages;
    std::string stored;
};

Straight straight(const Form& form, std::size_t bufferSize, const std::vector<std::string>& paths) {
    kvtest::TempDir spool;
    const std::shared_ptr<kv::ResultsWriter> writer = form.make();
    Straight r;
    kv::ExportSink sink(
        *writer, [&](std::string_view bytes) { r.out.append(bytes); },
        form.rereads ? spool.path() : std::string());
    kvtest::FakeYield yield;
    kvtest::FakeMessages messages;
    kv::SearchList list;
    kv::SearchEngine engine({.results = sink, .yield = yield, .messages = messages}, list,
                            {.bufferSize = bufferSize,
                             .decode = {.utf16 = true, .decompress = true},
                             .storeRecords = false});
    engine.startUp();
    for (const std::string& path : paths) {
        list.append("File=" + path);
    }
    engine.Start_NewSearch("needle");
    sink.end();
    r.records = sink.records;
    r.messages = messages.shown;
    const kv::StoreFile& set = engine.chain().current();
    r.stored = kvtest::readFile(set.path());
    engine.FormClose();
    return r;
}

TEST(ExportSink, WritesTheBytesOfTheStoresExportInEveryForm) {
    kvtest::TempDir dir;
    const std::vector<std::string> paths = fixtures(dir);
    for (const std::size_t bufferSize : {std::size_t{64}, std::size_t{256 * 1024}}) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(form.name) + ", buffer " + std::to_string(bufferSize));
            const std::string expected = viaStore(form, bufferSize, paths);
            ASSERT_FALSE(expected.empty());
            const Straight got = straight(form, bufferSize, paths);
            EXPECT_EQ(got.out, expected);
            EXPECT_EQ(got.records, 16u);
            // Nothing is stored, and the file that could not be opened is
            // told as the window tells it.
            EXPECT_EQ(got.stored, "");
            ASSERT_EQ(got.messages.size(), 1u);
            EXPECT_NE(got.messages[0].find("missing.txt does not exist or can not be opened"),
                      std::string::npos);
        }
    }
}

// The text form of the export is the writer's: one loop gives both, and a
// save without file info keeps the text lines alone.
TEST(ExportSink, TheTextFormOfSaveIsTheTextFormWriter) {
    kvtest::EngineRig rig(true, kv::SearchTuning{.bufferSize = 64});
    const std::string data =
        rig.file("d.txt", "needle\n" + std::string(200, 'x') + " needle\nno\nend needle");
    rig.list.append("File=" + data);
    rig.find("needle");
    const std::string longLine = std::string(200, 'x') + " needle";
    rig.engine.SaveResults(rig.dir.file("with.txt"), true);
    EXPECT_EQ(kvtest::readFile(rig.dir.file("with.txt")), "1:" + data + "\r\nneedle\r\n2:" + data +
                                                              "\r\n" + longLine + "\r\n4:" + data +
                                                              "\r\nend needle\r\n");
    rig.engine.SaveResults(rig.dir.file("without.txt"), false);
    EXPECT_EQ(kvtest::readFile(rig.dir.file("without.txt")),
              "needle\r\n" + longLine + "\r\nend needle\r\n");
    EXPECT_TRUE(rig.messages.shown.empty());
}

}  // namespace
