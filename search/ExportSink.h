#pragma once
// A results sink that writes each record out through one of the export's
// writers as the search finds it. With SearchTuning::storeRecords off a
// search's records are then written once, instead of to the store and again
// from it; the output is the same bytes the export of the store gives.
//
//   JsonWriter json;
//   ExportSink sink(json, out, tempDir);
//   ... the search, with sink as its host's results ...
//   sink.end();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Interfaces.h"
#include "search/ExportForms.h"

namespace kv {

class ExportSink : public IResultsSink {
  public:
    // spoolDir: where the text of a long record waits for a writer that
    // reads it twice (JSON, to know first whether it is UTF-8); empty when
    // the writer reads each text once.
    ExportSink(ResultsWriter& writer, ExportOut out, std::string spoolDir = {});
    // A search begins: the output's head, once.
    void clear() override;
    void file(std::string_view /*path*/) override {}
    void record(std::string_view location, std::string_view text, std::uint64_t count) override;
    void longRecord(std::string_view location, IRecordText& text, std::uint64_t count) override;
    void finished() override {}
    void summarized(const SearchSummary& summary) override { summaries.push_back(summary); }
    // The output's tail, when it was begun; a failed write throws.
    void end();

    std::uint64_t records = 0;
    // Of each search, in order.
    std::vector<SearchSummary> summaries;

  private:
    ResultsWriter& writer_;
    ExportOut out_;
    std::string spoolDir_;
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace kv
