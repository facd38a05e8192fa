#pragma once
// A host for the engine that shows nothing: a sink that counts the records,
// a yield that lets every line pass at once, and messages written to
// standard error.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lists/SearchList.h"
#include "platform/Failure.h"
#include "platform/Interfaces.h"
#include "search/SearchEngine.h"

namespace kv::headless {

// Results are only counted; the export writes them out at the end.
struct CountingSink : IResultsSink {
    std::uint64_t records = 0;
    void clear() override { records = 0; }
    void file(std::string_view) override {}
    void record(std::string_view, std::string_view, std::uint64_t) override { ++records; }
    // The text is not needed: a long line is never gathered.
    void longRecord(std::string_view, IRecordText&, std::uint64_t) override { ++records; }
    void finished() override {}
    // Of the search and each refine, in order.
    std::vector<SearchSummary> summaries;
    void summarized(const SearchSummary& summary) override { summaries.push_back(summary); }
};

// Nothing waits for events: every line may pass at once.
struct NoYield : IYield {
    void line() override {}
    void fileDone() override {}
    std::uint64_t lineBudget() override { return kUnlimited; }
    void passLines(std::uint64_t) override {}
};

struct StderrMessages : IMessages {
    int shown = 0;
    void say(std::string_view text) {
        ++shown;
        std::fprintf(stderr, "kvsearch: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void information(std::string_view text) override { say(text); }
    void warning(std::string_view text) override { say(text); }
    Answer confirmYesNoCancel(std::string_view text) override {
        say(text);
        return Answer::Cancel;
    }
    void errorReport(std::string_view message) override { say(errorReportText(message)); }
};

// The engine over a headless host, with its result files made.
struct Host {
    CountingSink results;
    NoYield yield;
    StderrMessages messages;
    SearchList list;
    SearchEngine engine;

    Host() : Host(nullptr, {}) {}
    // The records go to sink, when given, in place of the counting one.
    Host(IResultsSink* sink, SearchTuning tuning)
        : engine(
              {.results = sink != nullptr ? *sink : results, .yield = yield, .messages = messages},
              list, std::move(tuning)) {
        engine.startUp();
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
};

}  // namespace kv::headless
