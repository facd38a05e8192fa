#pragma once
// The results sink of the window: the text view, the file info view (the
// location line and the text line of each record), the count and the status
// text with the file being read.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Interfaces.h"

namespace kv {

struct ResultsControls {
    ILinesView& DisplayMmo;   // text lines only
    ILinesView& Displaymmo2;  // location line and text line per record
    ITextBox& NumHitsEdt;
    IStatusText& Statuspnl;
    IStatusText* Summary = nullptr;  // how the last search went
};

// "1,754 records in 200 files searched (256 MB, 0.21 s); 1 file could not be
// opened", or for a refine "12 of 1,754 records kept (0.01 s)".
std::string summaryText(const SearchSummary& summary);
// 1234567 as "1,234,567".
std::string groupedNumber(std::uint64_t n);

class ViewsSink : public IResultsSink {
  public:
    explicit ViewsSink(ResultsControls controls) : c_(controls) {}
    void clear() override;
    void file(std::string_view path) override;
    void record(std::string_view location, std::string_view text, std::uint64_t count) override;
    void finished() override;
    void summarized(const SearchSummary& summary) override;
    const SearchSummary& lastSummary() const { return last_; }

  private:
    ResultsControls c_;
    SearchSummary last_;
};

}  // namespace kv
