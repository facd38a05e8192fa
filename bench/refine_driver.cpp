// Runs one new search, then refines its results RUNS times with the same
// string (each run keeps the same records and turns the store over), and
// prints the median time of a refine and the records it kept.
//
//   refine-driver STRING REFINE LIST.kvl [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lists/SearchList.h"
#include "search/SearchEngine.h"
#include "tools/Headless.h"

using namespace kv::headless;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: refine-driver STRING REFINE LIST.kvl [RUNS]\n", stderr);
        return 2;
    }
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    Host host;
    kv::SearchList& list = host.list;
    kv::SearchEngine& engine = host.engine;
    list.loadFromFile(argv[3]);
    engine.Start_NewSearch(argv[1]);
    const std::uint64_t found = engine.hitCount();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // Each refine starts a chain of its own, so that the earlier sets'
        // files do not pile up.
        engine.New_Search();
        const auto t0 = std::chrono::steady_clock::now();
        engine.Start_ContSearch(argv[2]);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.4f s median refine of %llu records, %llu kept\n", times[times.size() / 2],
                static_cast<unsigned long long>(found),
                static_cast<unsigned long long>(engine.hitCount()));
    // The store, for the comparison with rg: its path on standard error.
    std::fprintf(stderr, "%s\n", engine.currentResultsFile().c_str());
    if (std::getenv("KV_KEEP_STORE") == nullptr) {
        engine.FormClose();
    }
    return 0;
}
