// kvsearch: a new search over the files of a list document, optional
// refining searches, then the export of the results to standard output.
// Messages the window would show go to standard error.
//
//   kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl
//   kvsearch [--refine STRING]... [--no-file-info] --from-results FILE
//
// The second form refines results saved with file info.
//
// Exit status: 0 records were found, 1 none, 2 a usage error or a message
// (a file that could not be opened, a read or write failure).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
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

constexpr const char* kUsage =
    "usage: kvsearch [--refine STRING]... [--no-file-info] STRING LIST.kvl\n"
    "       kvsearch [--refine STRING]... [--no-file-info] --from-results FILE\n";

struct Options {
    std::vector<std::string> refines;
    bool withFileInfo = true;
    std::string search;
    std::string list;
    std::string fromResults;  // empty: a new search over the list
};

bool parse(int argc, char** argv, Options& o) {
    std::vector<std::string> plain;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--refine") {
            if (++i == argc) {
                return false;
            }
            o.refines.emplace_back(argv[i]);
        } else if (options && a == "--no-file-info") {
            o.withFileInfo = false;
        } else if (options && a == "--from-results") {
            if (++i == argc || *argv[i] == '\0' || !o.fromResults.empty()) {
                return false;
            }
            o.fromResults = argv[i];
        } else if (options && a.size() > 1 && a[0] == '-') {
            return false;
        } else {
            plain.emplace_back(a);
        }
    }
    if (!o.fromResults.empty()) {
        return plain.empty();
    }
    if (plain.size() != 2) {
        return false;
    }
    o.search = plain[0];
    o.list = plain[1];
    return true;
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
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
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
            list.loadFromFile(o.list);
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
