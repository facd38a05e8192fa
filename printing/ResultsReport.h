#pragma once
// The results report: the page layout of the Print command.

#include <string>
#include <string_view>

#include "platform/DisplayFont.h"
#include "printing/Report.h"

namespace kv {

// "Results from search " + caption + " for " + date.
std::string resultsHeading(std::string_view caption, std::string_view date);

// Lays out the results text page by page: heading centred on the paper,
// "Page N" ending at the right margin, an empty line, then as many lines as
// fit; a new page while lines remain. Tabs in the results go to stops every
// tabStopInches (as in the results view); 0 leaves them to the font.
void printResults(TBaseReport& report, const DisplayFont& font, std::string text,
                  std::string_view heading, double tabStopInches = 0);

}  // namespace kv
