// kvsearch: a new search over the files of a list document, optional
// refining searches, then the export of the results to standard output.
// Messages the window would show go to standard error.
//
//   kvsearch [OPTION]... STRING LIST.kvl
//   kvsearch [OPTION]... --from-results FILE
//
// The second form refines results saved with file info. The match options
// (--case-sensitive, --word, --regex) apply to the search wherever they
// stand, and to each refine that follows them. --json, --count and
// --files-with-matches write the results in another form (ExportForms.h).
// Further options (-z, --no-decompress, --legacy-encoding) are in --help.
//
// LIST "-" reads the list document from standard input, so that plain path
// lines piped from find are its entries.
//
// Exit status: 0 records were found, 1 none, 2 a usage error or a message
// (a file that could not be opened, a read or write failure).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lists/SearchList.h"
#include "platform/Failure.h"
#include "platform/FileBytes.h"
#include "platform/Interfaces.h"
#include "platform/SaveFile.h"
#include "platform/TempFiles.h"
#include "search/ContextForms.h"
#include "search/ExportForms.h"
#include "search/ExportSink.h"
#include "search/SearchEngine.h"
#include "tools/Headless.h"

using namespace kv::headless;

namespace {

constexpr const char* kSynopsis =
    "usage: kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl\n"
    "       kvsearch [OPTION]... --files-from FILE [-0] STRING\n";

// What --help prints, in the manner of grep and ripgrep.
void printUsage(std::FILE* to) {
    std::fputs(kSynopsis, to);
    std::fputs(
        "Search the files of the list document LIST.kvl for the lines that contain\n"
        "STRING and write the records found to standard output: per record the\n"
        "location line (number:path) and the text line, each ending in CR LF.\n"
        "A LIST of - reads the list document from standard input; LIST may be a\n"
        "pipe, as <(...) gives. A list document's lines are entries: a line with\n"
        "\"=\" names the file after it. For the names find prints, use --files-from.\n"
        "Letters a to z match without regard to case; every other byte exactly.\n"
        "Files in UTF-16 with a byte order mark are searched as their text, and so\n"
        "are compressed files (.gz .bz2 .xz .lz4 .zst, or by their first bytes).\n"
        "\n"
        "Options:\n"
        "  --refine STRING   then keep only the records whose text line contains\n"
        "                    STRING; repeat it to narrow further, in order\n"
        "  --refine-not STRING\n"
        "                    then keep only the records whose text line does not\n"
        "                    contain STRING\n"
        "  --case-sensitive  match every byte exactly, letters included\n"
        "  --word            match whole words only: no letter, digit, '_' or byte\n"
        "                    from 0x80 up just before or just after\n"
        "  --regex           STRING is a regular expression (RE2 syntax), matched\n"
        "                    within each line\n"
        "                    These three apply to the search wherever they stand\n"
        "                    and to each --refine or --refine-not after them.\n"
        "  --no-file-info    write the text lines only, without location lines\n"
        "  --json            write one JSON object per line: per record\n"
        "                    {\"type\":\"match\",\"path\":...,\"line\":N,\"text\":...},\n"
        "                    then a summary; text that is not UTF-8 as \"text_bytes\"\n"
        "                    (base64)\n"
        "  -A, --after-context N\n"
        "                    with each record write the N lines after it, in\n"
        "                    grep's form: path:N:text for a record, path-N-text\n"
        "                    for a line around it, -- between groups, LF after\n"
        "                    each; with --json as {\"type\":\"context\",...}\n"
        "  -B, --before-context N\n"
        "                    the same with the N lines before each record\n"
        "  -C, --context N   the same with N lines before and N after\n"
        "  -c, --count       write path:N for each file with records\n"
        "  -l, --files-with-matches\n"
        "                    write the path of each file with records\n"
        "  --files-from FILE in place of LIST.kvl: each line of FILE is the path\n"
        "                    of a file to search, taken as it is (- for standard\n"
        "                    input)\n"
        "  -0, --null        with --files-from: the paths end in NUL bytes, as\n"
        "                    find -print0 writes them\n"
        "  -z, --decompress  search compressed files as their decompressed text\n"
        "                    (the default)\n"
        "  --no-decompress   search compressed files as bytes\n"
        "  --legacy-encoding NAME\n"
        "                    a STRING with characters outside ASCII is also looked\n"
        "                    for in this encoding in lines that are no UTF-8 (any\n"
        "                    name iconv knows; windows-1252 unless given; an empty\n"
        "                    NAME turns it off)\n"
        "  --from-results FILE\n"
        "                    in place of STRING and LIST.kvl: start from the\n"
        "                    results saved with file info in FILE\n"
        "  -h, --help        print this help and exit\n"
        "  -V, --version     print the version and exit\n"
        "  --                end the options; what follows is STRING and LIST.kvl\n"
        "\n"
        "A refine that cannot be completed ends the run: the output is then the\n"
        "records before it, and standard error names the refine.\n"
        "\n"
        "Exit status is 0 if records were found, 1 if none were, and 2 on a usage\n"
        "error or when a message was written to standard error.\n",
        to);
}

// A usage error: what went wrong, the synopsis and where to look, as grep does.
int usageError(const std::string& what) {
    if (!what.empty()) {
        std::fprintf(stderr, "kvsearch: %s\n", what.c_str());
    }
    std::fputs(kSynopsis, stderr);
    std::fputs("Try 'kvsearch --help' for more information.\n", stderr);
    return 2;
}

// The form of the output: the export's text form, or one for other programs.
enum class Form { Text, Json, Count, Files };

struct Refine {
    std::string text;
    kv::MatchOptions options;
    bool exclude = false;
};

struct Options {
    std::vector<Refine> refines;
    kv::MatchOptions match;  // the options given so far
    bool withFileInfo = true;
    Form form = Form::Text;
    std::string search;
    std::string list;
    std::string fromResults;  // empty: a new search over the list
    std::string filesFrom;    // paths, one a line (or NUL-ended), in place of a list
    bool null = false;
    bool decompress = true;
    std::string legacyEncoding{kv::kDefaultLegacyEncoding};
    int before = -1;  // lines around each record (-B, -C), none when -1
    int after = -1;   // (-A, -C)
};

// -A, -B or -C in any of grep's spellings: which ('A', 'B', 'C', or 0 for
// another argument) and the number when it is in the same argument.
struct ContextOption {
    char which = 0;
    std::string_view value;
    bool attached = false;
};

ContextOption contextOption(std::string_view a) {
    static constexpr std::pair<std::string_view, char> kLong[] = {
        {"--after-context", 'A'}, {"--before-context", 'B'}, {"--context", 'C'}};
    for (const auto& [name, which] : kLong) {
        if (a == name) {
            return {which, {}, false};
        }
        if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
            return {which, a.substr(name.size() + 1), true};
        }
    }
    if (a.size() >= 2 && a[0] == '-' && (a[1] == 'A' || a[1] == 'B' || a[1] == 'C')) {
        return {a[1], a.substr(2), a.size() > 2};
    }
    return {};
}

// The number of -A, -B or -C: digits only, as grep takes it.
std::optional<int> contextCount(std::string_view text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

// The exit status when the command line already decides it (help, version,
// a usage error); nothing when the search is to run.
std::optional<int> parse(int argc, char** argv, Options& o) {
    std::vector<std::string> plain;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            printUsage(stdout);
            return 0;
        } else if (options && (a == "--version" || a == "-V")) {
            std::printf("kvsearch (Kalvane) %s\n", KV_VERSION);
            return 0;
        } else if (options && (a == "--refine" || a == "--refine-not")) {
            if (++i == argc) {
                return usageError("option '" + std::string(a) + "' requires an argument");
            }
            o.refines.push_back({argv[i], o.match, a == "--refine-not"});
        } else if (options && (a.starts_with("--refine=") || a.starts_with("--refine-not="))) {
            o.refines.push_back(
                {std::string(a.substr(a.find('=') + 1)), o.match, a.starts_with("--refine-not=")});
        } else if (const ContextOption c = contextOption(a); options && c.which != 0) {
            // -C N, -CN, --context N, --context=N; and so -A and -B.
            const char which = c.which;
            std::string_view number = c.value;
            if (!c.attached && ++i < argc) {
                number = argv[i];
            }
            const std::optional<int> n = contextCount(number);
            if (!n) {
                return usageError(std::string(number) + ": invalid context length argument");
            }
            if (which != 'A') {
                o.before = *n;
            }
            if (which != 'B') {
                o.after = *n;
            }
        } else if (options && a == "--case-sensitive") {
            o.match.matchCase = true;
        } else if (options && a == "--word") {
            o.match.wholeWords = true;
        } else if (options && a == "--regex") {
            o.match.regex = true;
        } else if (options && a == "--no-file-info") {
            o.withFileInfo = false;
        } else if (options && (a == "--json" || a == "--count" || a == "-c" ||
                               a == "--files-with-matches" || a == "-l")) {
            const Form form = a == "--json"                 ? Form::Json
                              : a == "--count" || a == "-c" ? Form::Count
                                                            : Form::Files;
            if (o.form != Form::Text && o.form != form) {
                return usageError(
                    "only one of '--json', '--count' and '--files-with-matches' "
                    "can be given");
            }
            o.form = form;
        } else if (options && a == "--files-from") {
            if (++i == argc || *argv[i] == '\0') {
                return usageError("option '--files-from' requires a file");
            }
            if (!o.filesFrom.empty()) {
                return usageError("option '--files-from' given twice");
            }
            o.filesFrom = argv[i];
        } else if (options && (a == "-0" || a == "--null")) {
            o.null = true;
        } else if (options && (a == "-z" || a == "--decompress")) {
            o.decompress = true;
        } else if (options && a == "--no-decompress") {
            o.decompress = false;
        } else if (options && a == "--legacy-encoding") {
            if (++i == argc) {
                return usageError("option '--legacy-encoding' requires an argument");
            }
            o.legacyEncoding = argv[i];
        } else if (options && a.starts_with("--legacy-encoding=")) {
            o.legacyEncoding = a.substr(a.find('=') + 1);
        } else if (options && a == "--from-results") {
            if (++i == argc || *argv[i] == '\0') {
                return usageError("option '--from-results' requires a file");
            }
            if (!o.fromResults.empty()) {
                return usageError("option '--from-results' given twice");
            }
            o.fromResults = argv[i];
        } else if (options && a.size() > 1 && a[0] == '-') {
            return usageError("unknown option '" + std::string(a) + "'");
        } else {
            plain.emplace_back(a);
        }
    }
    if (!o.withFileInfo && o.form != Form::Text) {
        return usageError("option '--no-file-info' is for the text form only");
    }
    if (!o.withFileInfo && (o.before >= 0 || o.after >= 0)) {
        return usageError("options '-A', '-B' and '-C' need the file info");
    }
    if (o.null && o.filesFrom.empty()) {
        return usageError("option '-0' needs --files-from");
    }
    if (!o.fromResults.empty()) {
        if (!plain.empty() || !o.filesFrom.empty()) {
            return usageError(plain.empty() ? "--files-from and --from-results exclude each other"
                                            : "too many arguments");
        }
        return std::nullopt;
    }
    if (!o.filesFrom.empty()) {
        if (plain.size() != 1) {
            return usageError(plain.empty() ? "" : "too many arguments");
        }
        o.search = plain[0];
        return std::nullopt;
    }
    if (plain.size() != 2) {
        return usageError(plain.size() < 2 ? "" : "too many arguments");
    }
    o.search = plain[0];
    o.list = plain[1];
    return std::nullopt;
}

// Every pattern is checked before anything is read: one that is not valid
// is reported and nothing is searched.
bool patternsValid(const Options& o) {
    auto check = [](const std::string& text, kv::MatchOptions options) {
        const kv::LineMatcher m(text, options, kv::bestKernel());
        if (!m.error().empty()) {
            std::fprintf(stderr, "kvsearch: %s\n", m.error().c_str());
        }
        return m.error().empty();
    };
    bool ok = o.fromResults.empty() ? check(o.search, o.match) : true;
    for (const Refine& r : o.refines) {
        ok = check(r.text, r.options) && ok;
    }
    return ok;
}

// The bytes of a file, a pipe (as <(...) gives) or, for "-", standard input.
// Throws Failure "Cannot open file <path>" or "Cannot read <path>".
std::string readInput(const std::string& path) {
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            throw kv::Failure("Cannot open file " + path);
        }
    }
    std::string bytes;
    const bool read = kv::readAll(fd, bytes);
    if (fd != STDIN_FILENO) {
        ::close(fd);
    }
    if (!read) {
        throw kv::Failure("Cannot read " + (path == "-" ? std::string("standard input") : path));
    }
    return bytes;
}

// The paths of --files-from: one a line (LF, or NUL with -0), each taken
// whole; an empty line names nothing.
void loadPaths(kv::SearchList& list, const std::string& bytes, bool null) {
    const char end = null ? '\0' : '\n';
    list.clear();
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t stop = bytes.find(end, at);
        if (stop == std::string::npos) {
            stop = bytes.size();
        }
        if (stop > at) {
            // "File=" first: the path after it is taken whole, "=" and all.
            list.append("File=" + bytes.substr(at, stop - at));
        }
        at = stop + 1;
    }
}

// The entries of the search: the paths of --files-from, or the list document.
void loadList(kv::SearchList& list, const Options& o) {
    struct stat st {};
    if (!o.filesFrom.empty()) {
        loadPaths(list, readInput(o.filesFrom), o.null);
    } else if (o.list == "-") {
        list.loadFromDescriptor(STDIN_FILENO, "standard input");
    } else if (::stat(o.list.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A pipe: read once, to its end.
        list.clear();
        for (const std::string& e : kv::parseListDocument(readInput(o.list))) {
            list.append(e);
        }
    } else {
        list.loadFromFile(o.list);
    }
}

// Standard input, output or error closed by the caller: the result files
// would take those numbers, and messages or the export would be written
// into them.
void openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // takes the lowest free number
        }
    }
}

// The figures of the whole run: the files and bytes of the search, the
// time of every step.
kv::SearchSummary runSummary(const std::vector<kv::SearchSummary>& steps) {
    kv::SearchSummary run;
    if (!steps.empty() && !steps.front().refine) {
        run = steps.front();
    }
    run.seconds = 0;
    for (const kv::SearchSummary& s : steps) {
        run.seconds += s.seconds;
    }
    return run;
}

// The writer of the output's form, and those it is made of.
struct Output {
    std::optional<kv::TextFormWriter> text;
    std::optional<kv::JsonWriter> json;
    std::optional<kv::FileCountWriter> files;
    std::optional<kv::ContextWriter> context;
    kv::ResultsWriter* writer = nullptr;
    // A long text is read twice by this form.
    bool rereads = false;
};

void makeOutput(const Options& o, Output& w) {
    const bool context = o.before >= 0 || o.after >= 0;
    switch (o.form) {
        case Form::Text:
            if (context) {
                w.writer = &w.context.emplace(o.before, o.after, kv::bestKernel());
            } else {
                w.writer = &w.text.emplace(o.withFileInfo);
            }
            return;
        case Form::Json:
            w.writer = &w.json.emplace();
            w.rereads = true;
            if (context) {
                w.writer = &w.context.emplace(o.before, o.after, kv::bestKernel(), &*w.json);
            }
            return;
        case Form::Count:
        case Form::Files:
            w.writer = &w.files.emplace(o.form == Form::Files);
            return;
    }
}

// The export of the results the search and the refines left.
void writeResults(kv::SearchEngine& engine, const Options& o,
                  const std::vector<kv::SearchSummary>& steps) {
    Output w;
    makeOutput(o, w);
    if (w.json) {
        w.json->setSummary(runSummary(steps));
    }
    engine.SaveResultsTo(STDOUT_FILENO, *w.writer);
}

// Without refines the records are written as the search finds them, once:
// nothing is stored to be read back. The bytes are those of the export.
int searchStraightOut(const Options& o) {
    Output w;
    makeOutput(o, w);
    kv::TextWriter out;
    out.attach(STDOUT_FILENO);
    bool outFailed = false;
    kv::ExportSink sink(
        *w.writer,
        [&](std::string_view bytes) {
            try {
                out.write(bytes);
            } catch (...) {
                outFailed = true;
                throw;
            }
        },
        w.rereads ? kv::systemTempDir() : std::string());
    Host host(&sink, {.storeRecords = false});
    kv::SearchEngine& engine = host.engine;
    StderrMessages& messages = host.messages;
    engine.setDecoding({.utf16 = true, .decompress = o.decompress});
    engine.setLegacyEncoding(o.legacyEncoding);
    try {
        loadList(host.list, o);
        engine.Start_NewSearch(o.search, o.match);
    } catch (const std::exception& e) {
        messages.errorReport(e.what());
    }
    // A search that failed part-way still ends what it wrote; a failed
    // write is reported once.
    try {
        if (!outFailed) {
            if (w.json) {
                w.json->setSummary(runSummary(sink.summaries));
            }
            sink.end();
        }
        out.close();
    } catch (const std::exception& e) {
        if (!outFailed) {
            messages.errorReport(e.what());
        }
    }
    engine.FormClose();
    if (messages.shown > 0) {
        return 2;
    }
    return engine.hitCount() == 0 ? 1 : 0;
}

// One refine. A refine that could not run, or failed part-way, ends the
// run: what follows would narrow the wrong set. The output is then the last
// set made completely, and standard error says which step failed.
bool refine(kv::SearchEngine& engine, StderrMessages& messages, const Refine& r, std::size_t step) {
    const std::size_t before = engine.chain().position();
    bool made = false;
    try {
        engine.Start_ContSearch(r.text, r.options, r.exclude);
        made = engine.chain().position() == before + 1;
    } catch (const std::exception& e) {
        messages.errorReport(e.what());
        if (engine.chain().position() == before + 1) {
            engine.Previous_Results();
        }
    }
    if (!made) {
        messages.say("refine " + std::to_string(step) + " (\"" + r.text +
                     "\") could not be completed; the results are those before it");
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (| head) ends the program quietly, as it ends
    // grep, even when the caller left SIGPIPE ignored.
    std::signal(SIGPIPE, SIG_DFL);
    openMissingStandardDescriptors();
    Options o;
    if (const std::optional<int> status = parse(argc, argv, o)) {
        return *status;
    }
    if (!patternsValid(o)) {
        return 2;
    }
    if (o.fromResults.empty() && o.refines.empty()) {
        return searchStraightOut(o);
    }
    Host host;
    kv::SearchList& list = host.list;
    kv::SearchEngine& engine = host.engine;
    StderrMessages& messages = host.messages;
    engine.setDecoding({.utf16 = true, .decompress = o.decompress});
    engine.setLegacyEncoding(o.legacyEncoding);
    int rc = 0;
    bool searched = false;
    try {
        if (o.fromResults.empty()) {
            loadList(list, o);
            searched = true;
            engine.Start_NewSearch(o.search, o.match);
        } else {
            searched = engine.OpenResults(o.fromResults);
        }
        for (std::size_t i = 0; searched && i < o.refines.size(); ++i) {
            if (!refine(engine, messages, o.refines[i], i + 1)) {
                break;
            }
        }
    } catch (const std::exception& e) {
        messages.errorReport(e.what());
    }
    // A search that failed part-way still gives what it found.
    if (searched) {
        try {
            writeResults(engine, o, host.results.summaries);
        } catch (const std::exception& e) {
            messages.errorReport(e.what());
        }
    }
    engine.FormClose();
    if (messages.shown > 0) {
        rc = 2;
    } else if (engine.hitCount() == 0) {
        rc = 1;
    }
    return rc;
}
