// kvsearch: a new search over the files of a list document, optional
// refining searches, then the export of the results to standard output.
// Messages the window would show go to standard error.
//
//   kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl
//   kvsearch [--refine STRING]... [--no-file-info] --from-results FILE
//
// Further options (-z, --no-decompress, --legacy-encoding) are in --help.
//
// The second form refines results saved with file info.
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
        "Files in UTF-16 with a byte order mark are searched as their text, and so\n"
        "are compressed files (.gz .bz2 .xz .lz4 .zst, or by their first bytes).\n"
        "\n"
        "Options:\n"
        "  --refine STRING   then keep only the records whose text line contains\n"
        "                    STRING; repeat it to narrow further, in order\n"
        "  --no-file-info    write the text lines only, without location lines\n"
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

struct Options {
    std::vector<std::string> refines;
    bool withFileInfo = true;
    std::string search;
    std::string list;
    std::string fromResults;  // empty: a new search over the list
    bool decompress = true;
    std::string legacyEncoding{kv::kDefaultLegacyEncoding};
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
        } else if (options && a == "--refine") {
            if (++i == argc) {
                return usageError("option '--refine' requires an argument");
            }
            o.refines.emplace_back(argv[i]);
        } else if (options && a.starts_with("--refine=")) {
            o.refines.emplace_back(a.substr(a.find('=') + 1));
        } else if (options && a == "--no-file-info") {
            o.withFileInfo = false;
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

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardDescriptors();
    Options o;
    if (const std::optional<int> status = parse(argc, argv, o)) {
        return *status;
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
            if (o.list == "-") {
                list.loadFromDescriptor(STDIN_FILENO, "standard input");
            } else {
                list.loadFromFile(o.list);
            }
            searched = true;
            engine.Start_NewSearch(o.search);
        } else {
            searched = engine.OpenResults(o.fromResults);
        }
        for (std::size_t i = 0; searched && i < o.refines.size(); ++i) {
            engine.Start_ContSearch(o.refines[i]);
        }
    } catch (const std::exception& e) {
        messages.errorReport(e.what());
    }
    // A search that failed part-way still gives what it found.
    if (searched) {
        try {
            engine.SaveResultsTo(STDOUT_FILENO, o.withFileInfo);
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
