// A search in the window over a generated corpus finds exactly the lines
// grep finds. KV_CORPUS_MB sets the corpus size (16 MB unless set). How long
// such a search takes is measured in bench/ (window-driver, run by
// compare.sh), not here.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Fakes.h"
#include "TestFiles.h"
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

TEST(Corpus, ASearchInTheWindowFindsWhatGrepFinds) {
    const std::string generator = KV_SHARED_DIR "/bench/make-corpus.py";
    if (!kvtest::exists(generator)) {
        GTEST_SKIP() << "no corpus generator at " << generator;
    }
    const char* mbEnv = std::getenv("KV_CORPUS_MB");
    const std::string mb = mbEnv != nullptr ? mbEnv : "16";
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    kvtest::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    const std::string corpus = dir.file("corpus");
    ASSERT_EQ(std::system(("python3 '" + generator + "' '" + corpus + "' --files 40 --mb " + mb +
                           " > /dev/null")
                              .c_str()),
              0);
    // grep counts lines ending in LF; the corpus has no lone CR.
    const long expected =
        std::stol(commandOutput("cat '" + corpus + "'/f*.txt | grep -i -F -c needle"));
    ASSERT_GT(expected, 0);

    kvtest::FakeMessages messages;
    kv::TForm1 form({corpus + "/corpus.kvl"}, kv::FormServices{.messages = &messages});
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
