/*
 * Turns result events into calls on four controls held by reference, which must outlive the sink;
 * record adds two lines to one view for each line in the other.
 */
#include "ViewsSink.h"

#include <string>

namespace kv {

void ViewsSink::clear() {
    c_.DisplayMmo.clear();
    c_.Displaymmo2.clear();
    c_.NumHitsEdt.setText("");
}

void ViewsSink::file(std::string_view path) {
    c_.Statuspnl.setText(path);
}

void ViewsSink::record(std::string_view location, std::string_view text, std::uint64_t count) {
    c_.Displaymmo2.appendLine(location);
    c_.Displaymmo2.appendLine(text);
    c_.DisplayMmo.appendLine(text);
    // Shows the caller's running count; nothing is counted here.
    c_.NumHitsEdt.setText(std::to_string(count));
}

void ViewsSink::finished() {
    c_.Statuspnl.setText("");
    c_.DisplayMmo.caretToStart();
    c_.Displaymmo2.caretToStart();
}

}  // namespace kv
