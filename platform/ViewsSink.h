#pragma once
// The results sink of the window: the text view, the file info view (the
// location line and the text line of each record), the count and the status
// text with the file being read.

#include <cstdint>
#include <string_view>

#include "platform/Interfaces.h"

namespace kv {

struct ResultsControls {
    ILinesView& DisplayMmo;   // text lines only
    ILinesView& Displaymmo2;  // location line and text line per record
    ITextBox& NumHitsEdt;
    IStatusText& Statuspnl;
};

class ViewsSink : public IResultsSink {
  public:
    explicit ViewsSink(ResultsControls controls) : c_(controls) {}
    void clear() override;
    void file(std::string_view path) override;
    void record(std::string_view location, std::string_view text, std::uint64_t count) override;
    void finished() override;

  private:
    ResultsControls c_;
};

}  // namespace kv
