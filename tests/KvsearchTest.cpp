// kvsearch, run as a script would: the export form on standard output,
// messages on standard error, and its exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CompressedFixtures.h"
#include "TestFiles.h"

namespace {

// Drives the built kvsearch program through the shell and compares its standard output, standard
// error and exit status with expected texts. A test writes its input and a list document naming it
// into a temporary folder, hands the arguments to the kvsearch helper and checks the Outcome that
// comes back. Most tests first point TMPDIR at that same folder, and this must happen before the
// run because the child process inherits the environment; result files left behind would then show
// there under names starting with KVN. Where the helper's quoting or pipe does not fit, a test
// builds its own command line and reads it through popen.
struct Outcome {
    std::string out, err;
    int status;
};

// input: a shell command whose output is piped to kvsearch's standard input;
// both run in the folder cwd when it is given. redirects: the shell's, in
// place of standard error to a file. before: shell commands run first.
Outcome kvsearch(const std::vector<std::string>& args, const kvtest::TempDir& dir,
                 const std::string& input = "", const std::string& cwd = "",
                 const std::string& redirects = "", const std::string& before = "") {
    // The timeout turns a hang into a failed comparison: after 60 seconds the run is ended and the
    // status is 124, which no case expects.
    std::string cmd = "timeout 60 '" KV_KVSEARCH "'";
    for (const std::string& a : args) {
        // Single quotes keep blanks, brackets and backslashes from the shell. An argument that
        // itself holds a single quote would end the quoting early, so callers must not pass one.
        cmd += " '" + a + "'";
    }
    const std::string errPath = dir.file("stderr");
    // Redirects given by the caller replace the default one, so a caller that still wants err
    // filled must send standard error to the file "stderr" in dir itself, as the /dev/full runs
    // do.
    cmd += redirects.empty() ? " 2>'" + errPath + "'" : " " + redirects;
    if (!input.empty()) {
        // The redirects are already part of cmd here, so they apply to kvsearch and not to the
        // command feeding it. The parentheses make a compound input, such as a find piped into
        // sort, one side of the pipe.
        cmd = "(" + input + ") | " + cmd;
    }
    if (!cwd.empty()) {
        // A pipe binds tighter than &&, so cd runs first in the outer shell and both the input
        // command and kvsearch start in that folder. Relative paths printed by find then open as
        // printed.
        cmd = "cd '" + cwd + "' && " + cmd;
    }
    // Descriptors the test itself holds are not passed on: the program's
    // first files take 3 and 4.
    cmd = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; " + before + cmd;
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    // Reading goes on to the end of the stream before pclose: a child whose output is larger than
    // the pipe holds would otherwise block on its write. The count from fread is used for the
    // append, so NUL bytes are kept.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        r.out.append(buf, n);
    }
    r.status = WEXITSTATUS(::pclose(p));
    // The text is taken and the file then removed, so that a later run whose redirects create no
    // such file cannot pick up the messages of this one.
    r.err = kvtest::readFile(errPath);
    ::unlink(errPath.c_str());
    return r;
}

// Builds one record of the export form with file info: record(2, "/t/a", "hit") gives "2:/t/a", CR
// LF, "hit", CR LF. The CR LF is the same whatever line ends the searched file has.
std::string record(int line, const std::string& path, const std::string& text) {
    return std::to_string(line) + ":" + path + "\r\n" + text + "\r\n";
}

// Looks at the top level of the folder only. rfind with position 0 can match only at the start of
// the name, so it returns 0 for a name beginning with KVN and npos for others. The text in what
// tells which case left the file.
void expectNoResultFilesLeft(const kvtest::TempDir& dir, const std::string& what) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().rfind("KVN", 0), 0u) << e.path() << " " << what;
    }
}

// One readable file is followed by 50 missing ones. The record of the first must still come out,
// each missing name gets one message in list order, and the status is 2 although something was
// found.
TEST(Kvsearch, TellsEveryFileThatCannotBeOpenedAndNeverWaits) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "hit\n");
    std::string entries = "File=" + a + "\r\n";
    std::string told;
    for (int i = 0; i < 50; ++i) {
        const std::string gone = dir.file("gone" + std::to_string(i));
        entries += "File=" + gone + "\r\n";
        told += "kvsearch: File " + gone + " does not exist or can not be opened\n";
    }
    const Outcome r = kvsearch({"hit", dir.write("l.kvl", entries)}, dir);
    EXPECT_EQ(r.out, "1:" + a + "\r\nhit\r\n");
    // Comparing the whole text checks the order and the number of messages too: a repeated, lost
    // or swapped line fails.
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(r.status, 2);
}

TEST(Kvsearch, WritesTheExportFormOfNewAndRefiningSearches) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    // Three kinds of line end in one file, LF, CR LF and a lone CR, with a last line that has
    // none. The records therefore number "alpha one" 1, "Beta One" 2, "beta two" 3 and "gamma" 4.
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

    // Status 1 means that the search ran and found nothing, and is kept apart from 2 for failures.
    r = kvsearch({"delta", good}, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);

    // A list document that cannot be opened has its own message, different from the one for a
    // missing file named inside a list.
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
    // The first line of the searched file is the text "--help", so the case with "--" has
    // something to find when that word is taken as the search string.
    const std::string a = dir.write("a.txt", "--help\nnothing\n");
    const std::string list = dir.write("l.kvl", "File=" + a + "\r\n");
    // Used in two ways: help output must begin with this text, while a usage error must hold it in
    // full between the message and the hint to try --help.
    const std::string usage =
        "usage: kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl\n"
        "       kvsearch [OPTION]... --files-from FILE [-0] STRING\n";
    const std::string tryHelp = "Try 'kvsearch --help' for more information.\n";
    // Accepts two or three numbers, such as 1.2 or 1.2.3, so a new version does not break the
    // test. regex_match covers the whole output, so any extra line fails.
    const std::regex version(R"(kvsearch \(Kalvane\) [0-9]+\.[0-9]+(\.[0-9]+)?\n)");
    struct Case {
        std::vector<std::string> args;
        std::string out;  // "usage" or "version": the text checked below
        std::string err;
        int status;
    };
    // Help wins wherever it stands: with "one" before it and a list after it, nothing is searched.
    // No arguments at all gives the usage without a line naming a mistake. In the last case "o"
    // finds only "nothing", and NOT keeps it because refines ignore case too.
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
            // Only the start is compared, because help goes on after the usage lines. The loop
            // then looks for each option name and the exit status section anywhere in the text.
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
    // This file holds the search string but matches neither name pattern of the find command, so a
    // record from it would mean that the search went beyond the paths on standard input.
    dir.write("src/c.txt", "one\n");
    // Plain path lines are entries: the output of find, relative paths kept.
    Outcome r = kvsearch({"ONE", "-"}, dir, "find src -name '*.c' -o -name '*.h' | LC_ALL=C sort",
                         dir.path());
    // The records follow the order of the sorted input and show the paths as they were read,
    // without the folder put in front.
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
    // The name is relative, so the run starts in the folder that holds the file. Its content is a
    // list document and is read as such, which shows that standard input was not used.
    r = kvsearch({"two", "./-"}, dir, "", dir.path());
    EXPECT_EQ(r.out, "2:" + a + "\r\nint two;\r\n");
}

// Whatever ends kvsearch, its result files leave nothing in TMPDIR: they
// have no name. Each signal comes while it waits to write the export into a
// pipe nobody reads yet. A reader that goes away (| head) ends it quietly
// with 128 + SIGPIPE, as grep does, even when SIGPIPE came ignored.
TEST(Kvsearch, LeavesNothingBehindWhateverEndsItAndStopsQuietlyOnABrokenPipe) {
    kvtest::TempDir dir;
    // TMPDIR is a subfolder of its own here, so is_empty can check for leftovers of any name. The
    // data, list, pid and error files lie outside it.
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    std::string lines;
    // 20000 records of at least 15 bytes make some 300000 bytes, more than a pipe holds by default
    // on Linux (64 KB), so the program is still blocked in a write when the signal comes.
    for (int i = 0; i < 20000; ++i) {
        lines += "a hit\n";
    }
    const std::string data = dir.write("a.txt", lines);
    const std::string list = dir.write("l.kvl", "File=" + data + "\r\n");
    // Double quotes, because the whole script is later put in single quotes for bash -c. For the
    // same reason no script passed to sh may contain a single quote.
    const std::string prog = "\"" KV_KVSEARCH "\" hit \"" + list + "\"";
    // Runs a script under bash, which PIPESTATUS needs, and returns its standard output and error
    // together. TMPDIR is set for this command alone, so the test's own environment is unchanged.
    auto sh = [&](const std::string& script) {
        const std::string cmd = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; TMPDIR='" + tmp +
                                "' bash -c '" + script + "' 2>&1";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
            out.append(buf, n);
        }
        ::pclose(p);
        return out;
    };
    // TERM and INT could be handled by a cleanup in the program, but KILL cannot be caught, so an
    // empty folder after it shows that nothing depends on cleaning up.
    for (const char* sig : {"TERM", "INT", "KILL"}) {
        const std::string pid = dir.file("pid");
        // Job control: a job started with & would ignore SIGINT otherwise.
        std::string script = "set -m; { ";
        script += prog;
        // The left group stores the program's pid and waits, which keeps the pipe's writer side
        // alive. The right group reads nothing for half a second, so the pipe fills, then sends
        // the signal and drains what is left.
        script += " & echo $! > " + pid + "; wait; } | { sleep 0.5; kill -";
        script += sig;
        script += " $(cat " + pid + "); cat > /dev/null; }";
        sh(script);
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << sig;
    }
    // The second setting makes bash ignore SIGPIPE, and a child inherits an ignored signal. The
    // program's write then fails with an error instead of a signal, and the outcome must be the
    // same.
    for (const char* disposition : {"", "trap \"\" PIPE; "}) {
        // The status of a pipeline is that of its last command, here head, so the program's own
        // status is taken from PIPESTATUS[0]. Its standard error goes to a file, which leaves the
        // echoed line as the only output.
        const std::string out = sh(std::string(disposition) + prog + " 2>" + dir.file("err") +
                                   " | head -2 > /dev/null; echo status ${PIPESTATUS[0]}");
        // 141 is 128 + 13, the number of SIGPIPE.
        EXPECT_EQ(out, "status 141\n") << disposition;
        EXPECT_EQ(kvtest::readFile(dir.file("err")), "") << disposition;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << disposition;
    }
}

// The records go out as they are found, never through a file: with the
// size of the files the program may write held to 64 KB, every form still
// gives its megabytes whole. An output that refuses the bytes is reported,
// in every form, with the failure's status.
TEST(Kvsearch, WritesAsItFindsAndReportsAnOutputThatRefusesTheBytes) {
    kvtest::TempDir dir;
    std::string lines;
    for (int i = 0; i < 100000; ++i) {
        lines += "a hit\n";
    }
    const std::string data = dir.write("a.txt", lines);
    const std::string list = dir.write("a.kvl", "File=" + data + "\r\n");
    for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
             {}, {"--no-file-info"}, {"--json"}, {"-c"}, {"-C", std::string("1")}}) {
        std::vector<std::string> args = form;
        args.insert(args.end(), {"hit", list});
        const Outcome whole = kvsearch(args, dir);
        // The limit on file size applies to regular files and not to the pipe that carries the
        // output. This run can therefore match the unlimited one only if the records are not
        // collected in a file on the way.
        const Outcome held = kvsearch(args, dir, "", "", "", "ulimit -f 64; ");
        const std::string what = form.empty() ? "text" : form[0];
        EXPECT_EQ(whole.status, 0) << what;
        // The count form writes a single short line for the file, so it only has to be non-empty.
        // The other forms write at least one line for each of the 100000 matches.
        EXPECT_GT(whole.out.size(), form == std::vector<std::string>{"-c"} ? 0u : 600000u) << what;
        EXPECT_EQ(held.err, "") << what;
        // Only the summary's time may differ; the strings are too long for a diff.
        const std::regex seconds("\"seconds\":[0-9.e+-]+");
        // The elapsed time in the JSON summary is removed from both texts before they are
        // compared; the text forms have no such field and pass through unchanged.
        EXPECT_TRUE(std::regex_replace(held.out, seconds, "") ==
                    std::regex_replace(whole.out, seconds, ""))
            << what << ": " << held.out.size() << " bytes, not " << whole.out.size();
    }

    const std::string small = dir.write("b.txt", "one hit\n");
    const std::string smallList = dir.write("s.kvl", "File=" + small + "\r\n");
    for (const std::vector<std::string>& form :
         std::vector<std::vector<std::string>>{{},
                                               {"--no-file-info"},
                                               {"--json"},
                                               {"-c"},
                                               {"-l"},
                                               {"-C", std::string("1")},
                                               {"--refine", std::string("hit")}}) {
        // The long list fails while records are still being written. The output of the short one
        // is small enough to sit in a buffer until the end, so there the error may show only when
        // the buffer is flushed. Both must be reported alike.
        for (const std::string& l : {list, smallList}) {
            std::vector<std::string> args = form;
            args.insert(args.end(), {"hit", l});
            const Outcome r =
                kvsearch(args, dir, "", "", "2>'" + dir.file("stderr") + "' >/dev/full");
            const std::string what = (form.empty() ? "text" : form[0]) + " " + l;
            // Writes to /dev/full fail as on a full disk. A match was found in these runs, yet the
            // failure decides the status, so a script does not take lost output for success.
            EXPECT_EQ(r.status, 2) << what;
            EXPECT_EQ(r.err, "kvsearch: Stream write error.\n") << what;
        }
    }
}

// Names as find prints them: --files-from takes each line as a path, "="
// and all (a list document would read "a=other.txt" as naming other.txt),
// -0 takes NUL-ended names, and a list document may come through a pipe.
TEST(Kvsearch, TakesPathsFromFilesFromAndListsFromPipes) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    std::filesystem::create_directories(dir.file("tree"));
    // This name and the other.txt beside the tree tell the two readings apart: taken whole it
    // gives "hit inside", taken as the text after "=" it gives "hit outside".
    dir.write("tree/a=other.txt", "hit inside\n");
    dir.write("other.txt", "hit outside\n");
    dir.write("tree/b c.txt", "hit b\n");
    dir.write("tree/line\nend.txt", "hit nl\n");
    const std::string inTree =
        record(1, "tree/a=other.txt", "hit inside") + record(1, "tree/b c.txt", "hit b");
    const std::string doc = dir.write("l.kvl", "File=" + dir.file("tree/b c.txt") + "\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    // The find commands leave out the name with a line end, which is tested after the loop. The
    // printf input ends with two NULs: the empty name between them gives neither a record nor a
    // message. The last case reads the same kind of name as a plain list and so reaches other.txt.
    const std::vector<Case> cases = {
        {{"--files-from", "-", "hit"},
         "find tree -name \"*.txt\" ! -name \"line*\" | LC_ALL=C sort",
         inTree},
        {{"--files-from", "-", "-0", "hit"},
         "find tree -name \"*.txt\" ! -name \"line*\" -print0 | LC_ALL=C sort -z",
         inTree},
        {{"--null", "--files-from", "-", "hit"},
         "printf \"tree/b c.txt\\0\\0\"",
         record(1, "tree/b c.txt", "hit b")},
        // The list document through a pipe, as <(...) gives it.
        {{"hit", "/dev/stdin"},
         "cat \"" + doc + "\"",
         record(1, dir.file("tree/b c.txt"), "hit b")},
        // A plain list keeps its rule: the text after "=" names the file.
        {{"hit", "-"}, "echo tree/a=other.txt", record(1, "other.txt", "hit outside")},
    };
    for (const Case& c : cases) {
        const Outcome r = kvsearch(c.args, dir, c.input, dir.path());
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
        EXPECT_EQ(r.status, 0) << c.input;
    }
    // A name with a line end comes whole with -0 and is skipped with its message.
    const Outcome r = kvsearch({"-0", "--files-from", "-", "hit"}, dir,
                               "printf \"tree/line\\nend.txt\\0\"", dir.path());
    // The name is printed as it is, so its line end splits the message over two lines.
    EXPECT_EQ(r.err,
              "kvsearch: File tree/line\nend.txt has a line end in its name and is skipped\n");
    EXPECT_EQ(r.status, 2);
    // -0 belongs to --files-from; with an ordinary list document it ends with the failure status.
    EXPECT_EQ(kvsearch({"-0", "hit", doc}, dir).status, 2);
}

// Input that a search must survive, run as a script would run it.
TEST(Kvsearch, BadInputGivesItsMessageAndEveryRecordFound) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "hit a\r\n");
    const std::string b = dir.write("b.txt", "hit b\r\n");
    // The byte 0x1A ends a file when it stands in its text, so a path holding it must not cut
    // short the stored results that a refine reads again.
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
    // Descriptors 3 and 4 are the program's own result files because the helper closes 3 to 9
    // before the start. /proc/self/mem opens but fails on reading, and that stops the search: b
    // gives no record after it and a later refine is not run, so "zzz" does not remove the hit in
    // a. A missing file, in contrast, is passed over and b is still searched.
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
        // With standard error closed or sent elsewhere there is nothing to compare, so an empty
        // expectation skips the check instead of demanding silence.
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
        EXPECT_EQ(r.status, c.status) << c.name;
        // Checked after each case, so that leftovers are reported under the name of the run that
        // made them.
        expectNoResultFilesLeft(dir, c.name);
    }
}

// A refine that cannot be completed ends the run: the output is the last set
// made completely, and standard error names the step. Here the temporary
// folder fills up (a limit on file size, which cuts a write short as a full
// disk does) in the middle of the third refine: the sets beyond the first
// two share one file, and the third set's records no longer fit in it.
TEST(Kvsearch, ARefineThatCannotRunEndsTheRunWithTheSetBeforeIt) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        // Every line contains "a", so the search and the first two refines keep all 3000 lines.
        // Only the even ones contain "pie", so the third refine would keep 1500. The numbers 10000
        // to 12999 all have five digits, which keeps the line lengths even.
        lines += (i % 2 == 0 ? "apple pie " : "banana ") + std::to_string(10000 + i) + "\n";
    }
    const std::string f = dir.write("f.txt", lines);
    const std::string list = dir.write("l.kvl", "File=" + f + "\r\n");
    std::string all;
    for (int i = 0; i < 3000; ++i) {
        all +=
            record(i + 1, f, (i % 2 == 0 ? "apple pie " : "banana ") + std::to_string(10000 + i));
    }
    // Guards the set-up: the set must be large for the limit derived from it to be met by the
    // records and not by some small write.
    ASSERT_GT(all.size(), 100u * 1024);
    // A set fits under the limit, two do not, however long the folder's path.
    const std::size_t limit = all.size() + all.size() / 8;
    // Going over the limit normally kills a process with SIGXFSZ. The trap ignores it, which is
    // inherited through exec, so the write fails with an error that the program can report.
    // prlimit takes the limit in bytes.
    std::string cmd = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- 2>'" + dir.file("err") +
                      "'; trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) +
                      " '" KV_KVSEARCH "' --refine a --refine a --refine pie --refine 1 a '";
    cmd += list + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        out.append(buf, n);
    }
    const int status = WEXITSTATUS(::pclose(p));
    // The output is the full set of the second refine: neither the part of the third that was
    // written nor anything of the fourth appears. The strings are compared inside EXPECT_TRUE so
    // that a failure prints sizes and not both texts.
    EXPECT_TRUE(out == all) << out.size() << " bytes out of " << all.size();
    // Two messages in this order: the cause, then the number and text of the refine that stopped
    // the run. The number counts refines from 1 and leaves out the search.
    EXPECT_EQ(kvtest::readFile(dir.file("err")),
              "kvsearch: Stream write error.\n"
              "kvsearch: refine 3 (\"pie\") could not be completed; the results are those "
              "before it\n");
    EXPECT_EQ(status, 2);
}

TEST(Kvsearch, RefinesResultsSavedWithFileInfo) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "alpha one\nBeta One\r\nbeta two\rgamma");
    const std::string list = dir.write("l.kvl", "File=" + a + "\r\n");
    const std::string saved = kvsearch({"b", list}, dir).out;
    ASSERT_EQ(saved, record(2, a, "Beta One") + record(3, a, "beta two"));
    std::string lf = saved;
    // Removes the CR of one CR LF per pass until none is left, giving the same results as a file
    // saved with LF line ends.
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) {
        lf.erase(p, 1);
    }
    const std::string withCrLf = dir.write("crlf.txt", saved);
    const std::string withLf = dir.write("lf.txt", lf);
    for (const std::string& from : {withCrLf, withLf}) {
        // Without a refine the saved results come back unchanged in content, and with CR LF even
        // when they were read from the LF copy.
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
        // The saved results are input only and must be byte for byte the same after the runs.
        EXPECT_EQ(kvtest::readFile(from), from == withLf ? lf : saved);
    }

    // Saved without file info, the text has no lines giving number and path, so records cannot be
    // rebuilt from it. The run is refused with status 2 instead of treating it as having no
    // matches.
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
    // An empty file is a valid saved result of a search that found nothing: status 1, unlike the
    // refused file above.
    r = kvsearch({"--from-results", dir.write("empty.txt", "")}, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // Saved results take the place of a search, so a search string beside them is a usage error,
    // with or without a list. So are a missing file name and giving the option twice.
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

// The match options apply to the search wherever they stand and to the
// refines after them; --refine-not keeps what does not match.
TEST(Kvsearch, MatchOptionsAndExcludingRefines) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a =
        dir.write("a.txt", "Error: disk\nerrno 5\nterror\ndebug error\nERROR debug\nok\n");
    const std::string list = dir.write("l.kvl", "File=" + a + "\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // In the case with "D", the search is a case-sensitive pattern and finds "Error: disk",
    // "terror" and "debug error". The refine stands before --case-sensitive, so it still ignores
    // case and drops the two lines with a "d". Likewise "^E" is a pattern only when --regex comes
    // before it; otherwise it is plain text, which no line contains.
    const std::vector<Case> cases = {
        {{"error"}, "Error: disk|terror|debug error|ERROR debug|"},
        {{"--case-sensitive", "error"}, "terror|debug error|"},
        {{"error", "--word"}, "Error: disk|debug error|ERROR debug|"},
        {{"--regex", "err(or|no)"}, "Error: disk|errno 5|terror|debug error|ERROR debug|"},
        {{"--regex", "--word", "--case-sensitive", "err(or|no)"}, "errno 5|debug error|"},
        {{"--refine-not", "debug", "error"}, "Error: disk|terror|"},
        // The options before a refine apply to it; those after it do not.
        {{"--refine-not", "D", "--case-sensitive", "--regex", "r+or"}, "terror|"},
        {{"--regex", "--refine", "^E", "e.r"}, "Error: disk|errno 5|ERROR debug|"},
        {{"--refine", "^E", "--regex", "e.r"}, ""},
        {{"--refine-not=e", "ERR"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-file-info"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(list);
        std::string joined;
        for (const std::string& arg : args) {
            joined += " " + arg;
        }
        const Outcome r = kvsearch(args, dir);
        std::string got = r.out;
        // Turns each CR LF into "|", so that the records of a case can be written as one short
        // string, with a "|" after each record.
        for (std::size_t at; (at = got.find("\r\n")) != std::string::npos;) {
            got.replace(at, 2, "|");
        }
        EXPECT_EQ(got, c.out) << joined;
        EXPECT_EQ(r.err, "") << joined;
        // The expected status follows from the expected output: 1 when nothing is left, also when
        // the search had matches and a refine removed them all.
        EXPECT_EQ(r.status, c.out.empty() ? 1 : 0) << joined;
    }
    // An invalid pattern, in the search or a refine: said, nothing searched.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--regex", "a(b", list},
          std::vector<std::string>{"--regex", "a", "--refine", "x[", list}}) {
        const Outcome r = kvsearch(bad, dir);
        // In the second case the search pattern is valid and only the refine is not. The empty
        // output shows that patterns are checked before anything is written.
        EXPECT_EQ(r.out, "");
        // Only the start of the message and the words before the reason are compared, which leaves
        // the wording of the reason open.
        EXPECT_EQ(r.err.rfind("kvsearch: The pattern \"", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("is not valid: a "), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 2);
    }
    const Outcome help = kvsearch({"--help"}, dir);
    for (const char* option : {"--refine-not STRING", "--case-sensitive", "--word", "--regex"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    expectNoResultFilesLeft(dir, "match options");
}

}  // namespace

namespace {

// --json read back by Python's json module; --count and -l as grep users
// expect; the exit status stays grep's; a bad combination is a usage error.
TEST(Kvsearch, WritesJsonCountsAndFilesForOtherPrograms) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    const std::string a = dir.write("a.txt", "one needle\nnone\nNEEDLE two\n");
    // The name holds quotes, a comma and blanks, which JSON output must escape or carry through.
    // The text holds the single byte 0xE9, which is not valid UTF-8.
    const std::string b = dir.write("b \"q\", c.txt", std::string("caf\xE9 needle\n"));
    const std::string gone = dir.file("gone");
    const std::string list =
        dir.write("l.kvl", "File=" + a + "\r\nFile=" + gone + "\r\nFile=" + b + "\r\n");
    const std::string good = dir.write("g.kvl", "File=" + a + "\r\nFile=" + b + "\r\n");

    Outcome r = kvsearch({"--json", "needle", list}, dir);
    EXPECT_EQ(r.status, 2);  // the file that could not be opened
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    const std::string out = dir.write("out.json", r.out);
    // Decoding the whole output as UTF-8 raises an error on a raw 0xE9, so the line with it must
    // come as base64 in text_bytes. The script decodes that as cp1252 and prints the last object,
    // the summary, in its own form.
    const std::string script = dir.write("read.py", R"(
import base64, json, sys
objs = [json.loads(l) for l in open(sys.argv[1], 'rb').read().decode('utf-8').splitlines()]
for o in objs[:-1]:
    t = o['text'] if 'text' in o else base64.b64decode(o['text_bytes']).decode('cp1252')
    print(o['type'], o['path'], o['line'], t)
s = objs[-1]
print(s['type'], s['files'], s['records'], s['bytes'], [(u['path'], u['reason']) for u in s['unopened']], s['seconds'] >= 0)
)");
    const std::string py = "python3 '" + script + "' '" + out + "' 2>&1";
    FILE* p = ::popen(py.c_str(), "r");
    std::string read;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        read.append(buf, n);
    }
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0) << read;
    // The 27 bytes are the three lines of a.txt with their line ends, 11 + 5 + 11, and the 12 are
    // the one line of the second file. The missing file is not among the 2 files but stands in the
    // unopened list with its reason.
    EXPECT_EQ(read, "match " + a + " 1 one needle\nmatch " + a + " 3 NEEDLE two\nmatch " + b +
                        " 1 caf\xC3\xA9 needle\nsummary 2 3 " + std::to_string(27 + 12) + " [('" +
                        gone + "', 'No such file or directory')] True\n");

    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // Counts are taken after the refines: "two" leaves one record in the first file and none in
    // the second. A file with no records is left out instead of being listed with 0, so "absent"
    // prints nothing in the count and name forms.
    const Case cases[] = {
        {{"--count", "needle", good}, a + ":2\n" + b + ":1\n", 0},
        {{"-c", "--refine", "two", "needle", good}, a + ":1\n", 0},
        {{"-l", "needle", good}, a + "\n" + b + "\n", 0},
        {{"--files-with-matches", "caf", good}, b + "\n", 0},
        {{"--count", "absent", good}, "", 1},
        {{"-l", "absent", good}, "", 1},
        {{"--json", "absent", good}, "", 1},  // the summary alone, checked below
    };
    for (const Case& c : cases) {
        r = kvsearch(c.args, dir);
        if (c.args.front() == "--json") {
            // JSON output has its summary even when nothing was found. Its start and end are
            // compared and the part between is left out, since the time taken differs from run to
            // run.
            EXPECT_EQ(r.out.rfind("{\"type\":\"summary\",\"files\":2,\"unopened\":[],", 0), 0u)
                << r.out;
            EXPECT_NE(r.out.find(",\"records\":0}\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << c.args.front() << " " << c.args[1];
        }
        EXPECT_EQ(r.err, "") << c.args.front();
        EXPECT_EQ(r.status, c.status) << c.args.front();
    }

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--json", "--count", "x", good},
          std::vector<std::string>{"-l", "-c", "x", good},
          std::vector<std::string>{"--json", "--no-file-info", "x", good}}) {
        r = kvsearch(bad, dir);
        EXPECT_EQ(r.status, 2) << bad[0] << bad[1];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: kvsearch"), std::string::npos) << r.err;
    }
    // The same option twice is no conflict.
    r = kvsearch({"-l", "--files-with-matches", "caf", good}, dir);
    EXPECT_EQ(r.out, b + "\n");
    expectNoResultFilesLeft(dir, "--json");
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
    // The string searched for is UTF-8. A match in UTF-16 is written out as UTF-8, while one in
    // legacy text keeps its own byte 0xE9. In KOI8-R that byte is another letter, so nothing
    // matches there. A damaged stream keeps its records and the next file is still searched, but
    // the status becomes 2.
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
        {"legacy text, Match case and Whole words",
         {legacy, u16},
         {"--case-sensitive", "--word"},
         record(2, legacy, "caf\xE9 hit") + record(2, u16, hit),
         "",
         0},
        // A pattern is matched as typed only.
        {"legacy text and a pattern", {legacy}, {"--regex"}, "", "", 1},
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

namespace {

// Returns standard output only and drops the exit status, so a command that could not run looks
// like one that printed nothing. The caller has to check for an empty result.
std::string shellOutput(const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        out.append(buf, n);
    }
    ::pclose(p);
    return out;
}

}  // namespace

TEST(Kvsearch, ContextLinesAsGrepWritesThem) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp("TMPDIR", dir.path());
    // Groups that touch, overlap and stand apart; a record on the first and
    // the last line; a file without a final line end; a line around a
    // record longer than the writer holds.
    std::string a;
    for (int i = 1; i <= 40; ++i) {
        const bool hit = i == 1 || i == 5 || i == 7 || i == 8 || i == 20 || i == 27 || i == 40;
        a += (hit ? "Hit " : "plain ") + std::to_string(i) + "\n";
    }
    const std::string long_line(200 * 1024, 'w');
    const std::string pa = dir.write("a.txt", a);
    // The long line comes directly before the match, so it must be written whole as context in the
    // runs that ask for a line before. The last line has no line end of its own.
    const std::string pb = dir.write("b.txt", "x\n" + long_line + "\nhit b\ny\nz");
    const std::string pc = dir.write("c.txt", "hit\n");
    const std::string list = dir.write("l.kvl", pa + "\r\n" + pb + "\r\n" + pc + "\r\n");
    for (const std::vector<std::string>& opts :
         std::vector<std::vector<std::string>>{{"-C", "2"},
                                               {"-C2"},
                                               {"--context=1"},
                                               {"-A", "1"},
                                               {"-B", "3"},
                                               {"-C", "0"},
                                               {"-A", "4", "-B", "1"},
                                               {"--before-context", "2"},
                                               {"-C", "50"}}) {
        std::vector<std::string> args = opts;
        args.insert(args.end(), {"hit", list});
        // grep itself supplies the expected text, so options are passed to both programs as
        // written and must be ones it knows. -i matches the default of kvsearch, -n and -H give
        // the number and path on each line, and LC_ALL=C makes grep treat the text as bytes.
        std::string grep = "LC_ALL=C grep -i -n -H -e hit";
        for (const std::string& o : opts) {
            grep += " '" + o + "'";
        }
        for (const std::string* path : {&pa, &pb, &pc}) {
            grep += " '" + *path + "'";
        }
        const Outcome r = kvsearch(args, dir);
        const std::string want = shellOutput(grep);
        // Without this check, a grep that failed to run would give an empty text to compare with.
        ASSERT_FALSE(want.empty());
        // The texts are compared inside EXPECT_TRUE and the output is cut to 2000 bytes in the
        // message, because the long line would flood the results.
        EXPECT_TRUE(r.out == want) << opts[0] << "\n" << r.out.substr(0, 2000);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }

    // The reading rule holds for the lines around: CR LF and a lone CR end a
    // line, a 0x1A ends the file; refines keep their context too.
    const std::string pd =
        dir.write("d.txt", "one\r\ntwo hit\rthree\r\nfour hit x\r\nfive\x1Asix hit\n");
    const std::string dl = dir.write("d.kvl", pd + "\r\n");
    Outcome r = kvsearch({"-C", "1", "hit", dl}, dir);
    EXPECT_EQ(r.out, pd + "-1-one\n" + pd + ":2:two hit\n" + pd + "-3-three\n" + pd +
                         ":4:four hit x\n" + pd + "-5-five\n");
    r = kvsearch({"-B", "1", "--refine", "x", "hit", dl}, dir);
    EXPECT_EQ(r.out, pd + "-3-three\n" + pd + ":4:four hit x\n");

    r = kvsearch({"--json", "-A", "1", "two", dl}, dir);
    // The summary holds the time taken, so the text before it is compared exactly and its record
    // count is looked up separately. That count is 1: lines of context are not records.
    EXPECT_EQ(r.out.substr(0, r.out.find("{\"type\":\"summary\"")),
              "{\"type\":\"match\",\"path\":\"" + pd + "\",\"line\":2,\"text\":\"two hit\"}\n" +
                  "{\"type\":\"context\",\"path\":\"" + pd + "\",\"line\":3,\"text\":\"three\"}\n");
    EXPECT_NE(r.out.find("\"records\":1}"), std::string::npos) << r.out;

    // A count that is no number, a negative count and a missing count are refused. So is context
    // together with --no-file-info.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"-C", "x", "hit", dl},
          std::vector<std::string>{"-A", "-1", "hit", dl},
          std::vector<std::string>{"-C", "2", "--no-file-info", "hit", dl},
          std::vector<std::string>{"hit", dl, "-B"}}) {
        r = kvsearch(bad, dir);
        EXPECT_EQ(r.status, 2) << bad[0] << bad[1];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: kvsearch"), std::string::npos) << r.err;
    }
}
