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
//
// LIST "-" reads the list document from standard input, so that plain path
// lines piped from find are its entries.
//
// Exit status: 0 records were found, 1 none, 2 a usage error or a message
// (a file that could not be opened, a read or write failure).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/SearchList.h"
#include "platform/Failure.h"
#include "platform/Interfaces.h"
#include "search/ExportForms.h"
#include "search/SearchEngine.h"
#include "tools/Headless.h"

using namespace kv::headless;

namespace {

constexpr const char* kSynopsis =
    "usage: kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl\n";

// What --help prints, in the manner of grep and ripgrep.
void printUsage(std::FILE* to) {
    std::fputs(kSynopsis, to);
    std::fputs(
        "Search the files of the list document LIST.kvl for the lines that contain\n"
        "STRING and write the records found to standard output: per record the\n"
        "location line (number:path) and the text line, each ending in CR LF.\n"
        "A LIST of - reads the list document from standard input.\n"
        "Letters a to z match without regard to case; every other byte exactly.\n"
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
        "  -c, --count       write path:N for each file with records\n"
        "  -l, --files-with-matches\n"
        "                    write the path of each file with records\n"
        "  --from-results FILE\n"
        "                    in place of STRING and LIST.kvl: start from the\n"
        "                    results saved with file info in FILE\n"
        "  -h, --help        print this help and exit\n"
        "  -V, --version     print the version and exit\n"
        "  --                end the options; what follows is STRING and LIST.kvl\n"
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
};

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
    if (!o.fromResults.empty()) {
        if (!plain.empty()) {
            return usageError("too many arguments");
        }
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

void writeResults(kv::SearchEngine& engine, const Options& o,
                  const std::vector<kv::SearchSummary>& steps) {
    switch (o.form) {
        case Form::Text:
            engine.SaveResultsTo(STDOUT_FILENO, o.withFileInfo);
            return;
        case Form::Json: {
            kv::JsonWriter json;
            json.setSummary(runSummary(steps));
            engine.SaveResultsTo(STDOUT_FILENO, json);
            return;
        }
        case Form::Count:
        case Form::Files: {
            kv::FileCountWriter files(o.form == Form::Files);
            engine.SaveResultsTo(STDOUT_FILENO, files);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardDescriptors();
    Options o;
    if (const std::optional<int> status = parse(argc, argv, o)) {
        return *status;
    }
    if (!patternsValid(o)) {
        return 2;
    }
    Host host;
    kv::SearchList& list = host.list;
    kv::SearchEngine& engine = host.engine;
    StderrMessages& messages = host.messages;
    int rc = 0;
    bool searched = false;
    try {
        if (o.fromResults.empty()) {
            if (o.list == "-") {
                list.loadFromDescriptor(STDIN_FILENO, "standard input");
            } else {
                list.loadFromFile(o.list);
            }
            searched = true;
            engine.Start_NewSearch(o.search, o.match);
        } else {
            searched = engine.OpenResults(o.fromResults);
        }
        for (std::size_t i = 0; searched && i < o.refines.size(); ++i) {
            const Refine& r = o.refines[i];
            engine.Start_ContSearch(r.text, r.options, r.exclude);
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
