// kvsearch, run as a script would: the export form on standard output,
// messages on standard error, and its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

struct Outcome {
    std::string out, err;
    int status;
};

// input: a shell command whose output is piped to kvsearch's standard input;
// both run in the folder cwd when it is given.
Outcome kvsearch(const std::vector<std::string>& args, const kvtest::TempDir& dir,
                 const std::string& input = "", const std::string& cwd = "") {
    std::string cmd = "'" KV_KVSEARCH "'";
    for (const std::string& a : args) {
        cmd += " '" + a + "'";
    }
    const std::string errPath = dir.file("stderr");
    cmd += " 2>'" + errPath + "'";
    if (!input.empty()) {
        cmd = "(" + input + ") | " + cmd;
    }
    if (!cwd.empty()) {
        cmd = "cd '" + cwd + "' && " + cmd;
    }
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        r.out.append(buf, n);
    }
    r.status = WEXITSTATUS(::pclose(p));
    r.err = kvtest::readFile(errPath);
    return r;
}

TEST(Kvsearch, WritesTheExportFormOfNewAndRefiningSearches) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "alpha one\nBeta One\r\nbeta two\rgamma");
    const std::string list =
        dir.write("l.kvl", "File=" + a + "\r\nFile=" + dir.file("gone") + "\r\n");
    const std::string missing =
        "kvsearch: File " + dir.file("gone") + " does not exist or can not be opened\n";

    Outcome r = kvsearch({"one", list}, dir);
    EXPECT_EQ(r.out, "1:" + a + "\r\nalpha one\r\n2:" + a + "\r\nBeta One\r\n");
    EXPECT_EQ(r.err, missing);
    EXPECT_EQ(r.status, 2);

    const std::string good = dir.write("g.kvl", "File=" + a + "\r\n");
    r = kvsearch({"--refine", "BETA", "--no-file-info", "one", good}, dir);
    EXPECT_EQ(r.out, "Beta One\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    r = kvsearch({"--refine", "beta", "--refine", "two", "e", good}, dir);
    EXPECT_EQ(r.out, "3:" + a + "\r\nbeta two\r\n");
    EXPECT_EQ(r.status, 0);

    r = kvsearch({"delta", good}, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);

    r = kvsearch({"one", dir.file("none.kvl")}, dir);
    EXPECT_EQ(r.err, "kvsearch: Cannot open file " + dir.file("none.kvl") + ".\n");
    EXPECT_EQ(r.status, 2);

    r = kvsearch({"one"}, dir);
    EXPECT_NE(r.err.find("usage: kvsearch"), std::string::npos);
    EXPECT_EQ(r.status, 2);
    // The result files are gone.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().rfind("KVN", 0), 0u) << e.path();
    }
}

// Help and version on standard output with status 0; a usage error names
// what was wrong, then the usage on standard error, status 2, as grep does.
TEST(Kvsearch, AnswersHelpVersionAndUsageErrorsLikeGrep) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "--help\nnothing\n");
    const std::string list = dir.write("l.kvl", "File=" + a + "\r\n");
    const std::string usage =
        "usage: kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl\n";
    const std::string tryHelp = "Try 'kvsearch --help' for more information.\n";
    const std::regex version(R"(kvsearch \(Kalvane\) [0-9]+\.[0-9]+(\.[0-9]+)?\n)");
    struct Case {
        std::vector<std::string> args;
        std::string out;  // "usage" or "version": the text checked below
        std::string err;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, "usage", "", 0},
        {{"-h"}, "usage", "", 0},
        {{"one", "--help", list}, "usage", "", 0},
        {{"--version"}, "version", "", 0},
        {{"-V"}, "version", "", 0},
        {{"--bogus", "one", list}, "", "kvsearch: unknown option '--bogus'\n" + usage + tryHelp, 2},
        {{"-x", "one", list}, "", "kvsearch: unknown option '-x'\n" + usage + tryHelp, 2},
        {{"one", list, "--refine"},
         "",
         "kvsearch: option '--refine' requires an argument\n" + usage + tryHelp,
         2},
        {{}, "", usage + tryHelp, 2},
        {{"one", list, "extra"}, "", "kvsearch: too many arguments\n" + usage + tryHelp, 2},
        // After -- an option's name is the string searched for.
        {{"--no-file-info", "--", "--help", list}, "--help\r\n", "", 0},
        {{"--refine=NOT", "--no-file-info", "o", list}, "nothing\r\n", "", 0},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) {
            joined += " " + arg;
        }
        const Outcome r = kvsearch(c.args, dir);
        if (c.out == "usage") {
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << joined;
            for (const char* option : {"--refine STRING", "--no-file-info", "-h, --help",
                                       "-V, --version", "Exit status"}) {
                EXPECT_NE(r.out.find(option), std::string::npos) << joined << ": " << option;
            }
        } else if (c.out == "version") {
            EXPECT_TRUE(std::regex_match(r.out, version)) << joined << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << joined;
        }
        EXPECT_EQ(r.err, c.err) << joined;
        EXPECT_EQ(r.status, c.status) << joined;
    }
}

TEST(Kvsearch, ReadsTheListDocumentFromStandardInputForDash) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    std::filesystem::create_directories(dir.file("src/sub"));
    dir.write("src/a.c", "int one;\nint two;\n");
    dir.write("src/sub/b.h", "one more\n");
    dir.write("src/c.txt", "one\n");
    // Plain path lines are entries: the output of find, relative paths kept.
    Outcome r = kvsearch({"ONE", "-"}, dir, "find src -name '*.c' -o -name '*.h' | LC_ALL=C sort",
                         dir.path());
    EXPECT_EQ(r.out, "1:src/a.c\r\nint one;\r\n1:src/sub/b.h\r\none more\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A list document read the same way as from a file: File= entries, CR LF,
    // an empty line; refining searches too.
    const std::string a = dir.file("src/a.c");
    const std::string doc =
        dir.write("l.kvl", "File=" + a + "\r\n\r\nFile=" + dir.file("src/c.txt") + "\r\n");
    r = kvsearch({"--refine", "two", "int", "-"}, dir, "cat '" + doc + "'");
    EXPECT_EQ(r.out, "2:" + a + "\r\nint two;\r\n");
    EXPECT_EQ(r.status, 0);
    // Nothing on standard input: an empty list, nothing found.
    r = kvsearch({"one", "-"}, dir, "true");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // A file called "-" is named as "./-".
    dir.write("-", "File=" + a + "\r\n");
    r = kvsearch({"two", "./-"}, dir, "", dir.path());
    EXPECT_EQ(r.out, "2:" + a + "\r\nint two;\r\n");
}

}  // namespace
