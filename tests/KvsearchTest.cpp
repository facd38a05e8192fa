// kvsearch, run as a script would: the export form on standard output,
// messages on standard error, and its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CompressedFixtures.h"
#include "TestFiles.h"

namespace {

struct Outcome {
    std::string out, err;
    int status;
};

// input: a shell command whose output is piped to kvsearch's standard input;
// both run in the folder cwd when it is given. redirects: the shell's, in
// place of standard error to a file.
Outcome kvsearch(const std::vector<std::string>& args, const kvtest::TempDir& dir,
                 const std::string& input = "", const std::string& cwd = "",
                 const std::string& redirects = "") {
    std::string cmd = "timeout 60 '" KV_KVSEARCH "'";
    for (const std::string& a : args) {
        cmd += " '" + a + "'";
    }
    const std::string errPath = dir.file("stderr");
    cmd += redirects.empty() ? " 2>'" + errPath + "'" : " " + redirects;
    if (!input.empty()) {
        cmd = "(" + input + ") | " + cmd;
    }
    if (!cwd.empty()) {
        cmd = "cd '" + cwd + "' && " + cmd;
    }
    // Descriptors the test itself holds are not passed on: the program's
    // first files take 3 and 4.
    cmd = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; " + cmd;
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        r.out.append(buf, n);
    }
    r.status = WEXITSTATUS(::pclose(p));
    r.err = kvtest::readFile(errPath);
    ::unlink(errPath.c_str());
    return r;
}

std::string record(int line, const std::string& path, const std::string& text) {
    return std::to_string(line) + ":" + path + "\r\n" + text + "\r\n";
}

void expectNoResultFilesLeft(const kvtest::TempDir& dir, const std::string& what) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().rfind("KVN", 0), 0u) << e.path() << " " << what;
    }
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

// Input that a search must survive, run as a script would run it.
TEST(Kvsearch, BadInputGivesItsMessageAndEveryRecordFound) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "hit a\r\n");
    const std::string b = dir.write("b.txt", "hit b\r\n");
    const std::string odd = dir.write("odd\x1A.txt", "hit odd\r\n");
    struct Case {
        std::string name;
        std::vector<std::string> entries;  // the list document's paths
        std::vector<std::string> options;  // before the string
        std::string redirects;
        std::string out;
        std::string err;  // empty: standard error is not looked at
        int status;
    };
    const std::string ownFile = " is the program's own result file and is skipped\n";
    const std::vector<Case> cases = {
        {"its own result files, by descriptor",
         {"/proc/self/fd/3", a, "/proc/self/fd/4", b},
         {},
         "",
         record(1, a, "hit a") + record(1, b, "hit b"),
         "kvsearch: File /proc/self/fd/3" + ownFile + "kvsearch: File /proc/self/fd/4" + ownFile,
         2},
        {"a 0x1A in a path, refined and exported",
         {odd, a},
         {"--refine", "HIT"},
         "",
         record(1, odd, "hit odd") + record(1, a, "hit a"),
         "",
         0},
        {"a read failure after a match",
         {a, "/proc/self/mem", b},
         {},
         "",
         record(1, a, "hit a"),
         "kvsearch: Cannot read file /proc/self/mem: Input/output error.\n",
         2},
        {"a read failure before a refine",
         {a, "/proc/self/mem", b},
         {"--refine", "zzz"},
         "",
         record(1, a, "hit a"),
         "kvsearch: Cannot read file /proc/self/mem: Input/output error.\n",
         2},
        {"standard error closed, and a message",
         {a, dir.file("missing.txt"), b},
         {"--refine", "hit"},
         "2>&-",
         record(1, a, "hit a") + record(1, b, "hit b"),
         "",
         2},
        {"standard input and error closed",
         {a, b},
         {},
         "0<&- 2>&-",
         record(1, a, "hit a") + record(1, b, "hit b"),
         "",
         0},
        {"standard output closed", {a, b}, {}, "1>&- 2>/dev/null", "", "", 0},
    };
    for (const Case& c : cases) {
        std::string doc;
        for (const std::string& e : c.entries) {
            doc += "File=" + e + "\r\n";
        }
        const std::string list = dir.write("l.kvl", doc);
        std::vector<std::string> args = c.options;
        args.emplace_back("hit");
        args.push_back(list);
        const Outcome r = kvsearch(args, dir, "", "", c.redirects);
        EXPECT_EQ(r.out, c.out) << c.name;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
        EXPECT_EQ(r.status, c.status) << c.name;
        expectNoResultFilesLeft(dir, c.name);
    }
}

TEST(Kvsearch, RefinesResultsSavedWithFileInfo) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "alpha one\nBeta One\r\nbeta two\rgamma");
    const std::string list = dir.write("l.kvl", "File=" + a + "\r\n");
    const std::string saved = kvsearch({"b", list}, dir).out;
    ASSERT_EQ(saved, record(2, a, "Beta One") + record(3, a, "beta two"));
    std::string lf = saved;
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) {
        lf.erase(p, 1);
    }
    const std::string withCrLf = dir.write("crlf.txt", saved);
    const std::string withLf = dir.write("lf.txt", lf);
    for (const std::string& from : {withCrLf, withLf}) {
        Outcome r = kvsearch({"--from-results", from}, dir);
        EXPECT_EQ(r.out, saved) << from;
        EXPECT_EQ(r.status, 0) << from;
        r = kvsearch({"--refine", "BETA", "--from-results", from, "--refine", "two"}, dir);
        EXPECT_EQ(r.out, record(3, a, "beta two")) << from;
        EXPECT_EQ(r.err, "") << from;
        EXPECT_EQ(r.status, 0) << from;
        r = kvsearch({"--no-file-info", "--from-results", from, "--refine", "zzz"}, dir);
        EXPECT_EQ(r.out, "") << from;
        EXPECT_EQ(r.status, 1) << from;
        EXPECT_EQ(kvtest::readFile(from), from == withLf ? lf : saved);
    }

    const std::string plain =
        dir.write("plain.txt", kvsearch({"--no-file-info", "b", list}, dir).out);
    Outcome r = kvsearch({"--from-results", plain, "--refine", "b"}, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kvsearch: File " + plain + " does not hold results saved with file info\n");
    EXPECT_EQ(r.status, 2);
    r = kvsearch({"--from-results", dir.file("none.txt")}, dir);
    EXPECT_EQ(r.err,
              "kvsearch: File " + dir.file("none.txt") + " does not exist or can not be opened\n");
    EXPECT_EQ(r.status, 2);
    r = kvsearch({"--from-results", dir.write("empty.txt", "")}, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--from-results", withCrLf, "b", list},
          std::vector<std::string>{"--from-results", withCrLf, "b"},
          std::vector<std::string>{"--from-results"},
          std::vector<std::string>{"--from-results", withCrLf, "--from-results", withLf}}) {
        r = kvsearch(wrong, dir);
        EXPECT_NE(r.err.find("usage: kvsearch"), std::string::npos);
        EXPECT_EQ(r.status, 2);
    }
    expectNoResultFilesLeft(dir, "from results");
}

TEST(Kvsearch, SearchesUtf16CompressedAndLegacyTextAsTheWindowDoes) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string u16 = dir.write("u16.txt", kvtest::utf16(u"a\r\ncaf\u00E9 hit\r\n", true));
    std::string lines;
    for (int i = 1; i <= 300000; ++i) {
        lines += (i == 2 ? "caf\xC3\xA9 hit" : "line " + std::to_string(i)) + "\n";
    }
    const std::string whole = kvtest::compressed(lines, kvtest::Format::Gzip);
    const std::string gz = dir.write("log.gz", whole);
    const std::string cut = dir.write("cut.gz", whole.substr(0, whole.size() / 2));
    const std::string legacy = dir.write("legacy.txt", "x\r\ncaf\xE9 hit\r\n");
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<std::string> options;
        std::string out;
        std::string err;
        int status;
    };
    const std::string hit = "caf\xC3\xA9 hit";
    const std::vector<Case> cases = {
        {"UTF-16 big-endian", {u16}, {}, record(2, u16, hit), "", 0},
        {"gzip, then a refine", {gz}, {"--refine", "HIT"}, record(2, gz, hit), "", 0},
        {"-z is the default", {gz}, {"-z"}, record(2, gz, hit), "", 0},
        {"--no-decompress",
         {gz, legacy},
         {"--no-decompress"},
         record(2, legacy, "caf\xE9 hit"),
         "",
         0},
        {"a truncated stream: its records before, then the next file",
         {cut, legacy},
         {},
         record(2, cut, hit) + record(2, legacy, "caf\xE9 hit"),
         "kvsearch: File " + cut +
             " is damaged (truncated gzip input); the records found before the damage are "
             "kept\n",
         2},
        {"legacy text", {legacy}, {}, record(2, legacy, "caf\xE9 hit"), "", 0},
        {"legacy encoding turned off", {legacy}, {"--legacy-encoding="}, "", "", 1},
        {"another legacy encoding", {legacy}, {"--legacy-encoding", "KOI8-R"}, "", "", 1},
    };
    for (const Case& c : cases) {
        std::string doc;
        for (const std::string& f : c.files) {
            doc += "File=" + f + "\r\n";
        }
        const std::string list = dir.write("l.kvl", doc);
        std::vector<std::string> args = c.options;
        args.push_back(hit);
        args.push_back(list);
        const Outcome r = kvsearch(args, dir);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

}  // namespace
