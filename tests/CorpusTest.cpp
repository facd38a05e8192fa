// A search in the window over a generated corpus finds exactly the lines
// grep finds. The test writes its own corpus; KV_CORPUS_MB sets its size
// (4 MB unless set). How long such a search takes is measured in bench/
// (window-driver, run by compare.sh), not here.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TestFiles.h"
#include "WindowServices.h"
#include "app/Mainu.h"

namespace {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    return out;
}

// Writes `files` text files of `bytes` in all into dir, and dir/corpus.kvl
// naming them. Lines of words, 0 to about 120 bytes, with LF or CR LF ends
// (never a lone CR, never a 0x1A), the last line of some files without one;
// now and then a line holds "needle" in mixed case, or a near miss
// ("needl", "neEdle" split by a blank). The same seed gives the same corpus.
void makeCorpus(const std::string& dir, int files, std::uint64_t bytes, std::uint32_t seed) {
    auto rnd = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::vector<std::string> words = {"the", "file", "line",  "search",  "nee",    "dle",
                                            "a",   "of",   "needl", "text",    "string", "to",
                                            "in",  "é",    "x1",    "Kalvane", "data",   "list"};
    std::string list;
    for (int f = 0; f < files; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03d.txt", f);
        const std::string path = dir + name;
        list += "File=" + path + "\r\n";
        std::string text;
        const std::uint64_t size = bytes / static_cast<std::uint64_t>(files);
        while (text.size() < size) {
            std::string line;
            const std::uint32_t count = rnd(20);
            for (std::uint32_t w = 0; w < count; ++w) {
                line += w > 0 ? " " : "";
                line += words[rnd(static_cast<std::uint32_t>(words.size()))];
            }
            if (rnd(40) == 0) {
                std::string needle = "needle";
                for (char& c : needle) {
                    c = rnd(2) != 0 ? static_cast<char>(c - 'a' + 'A') : c;
                }
                line.insert(rnd(static_cast<std::uint32_t>(line.size()) + 1), needle);
            }
            text += line;
            text += rnd(4) == 0 ? "\r\n" : "\n";
        }
        if (rnd(3) == 0) {
            text += "needle without a line end";
        }
        std::ofstream(path, std::ios::binary) << text;
    }
    std::ofstream(dir + "/corpus.kvl", std::ios::binary) << list;
}

TEST(Corpus, ASearchInTheWindowFindsWhatGrepFinds) {
    const char* mbEnv = std::getenv("KV_CORPUS_MB");
    const std::string mb = mbEnv != nullptr ? mbEnv : "4";
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    kvtest::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    const std::string corpus = dir.file("corpus");
    ASSERT_EQ(::mkdir(corpus.c_str(), 0700), 0);
    makeCorpus(corpus, 40, std::stoull(mb) << 20, 2026);
    // grep counts lines ending in LF and a last line without one, file by
    // file; the corpus has no lone CR.
    const long expected = std::stol(commandOutput("grep -i -F -h -c needle '" + corpus +
                                                  "'/f*.txt | awk '{ n += $1 } END { print n }'"));
    ASSERT_GT(expected, 0);

    kvtest::FakeMessages messages;
    kv::QtServices qt;
    kv::TForm1 form({corpus + "/corpus.kvl"}, kvtest::windowServices(qt, {.messages = &messages}));
    form.show();
    form.SearchStrEdt()->setText("needle");
    form.Start_Search();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(form.engine().hitCount(), static_cast<std::uint64_t>(expected));
    EXPECT_EQ(form.NumHitsEdt()->text().toStdString(), std::to_string(expected));
    EXPECT_EQ(form.DisplayMmo()->lineCount(), expected);
}

}  // namespace
