/*
 * Shows the results of a search as they come in and puts its summary into words. Each record goes
 * to both views and the count; the views stay in step because record adds to both and clear
 * empties both. summaryText works from the figures alone, with small helpers for numbers, plurals
 * and sizes, and touches no controls.
 */
#include "ViewsSink.h"

#include <cstdio>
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
    c_.NumHitsEdt.setText(std::to_string(count));
}

std::string groupedNumber(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so the positions still to come do not move: 1234567 becomes 1234,567
    // at i = 7, then 1,234,567 at i = 4. Up to three digits stay as they are.
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, 1, ',');
    }
    return digits;
}

namespace {

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return groupedNumber(n) + " " + std::string(n == 1 ? one : many);
}

std::string sizeText(std::uint64_t bytes) {
    constexpr double kKB = 1024.0;
    constexpr double kMB = kKB * 1024.0;
    constexpr double kGB = kMB * 1024.0;
    char buf[32];
    if (bytes < 1024) {
        return counted(bytes, "byte", "bytes");
    }
    const auto b = static_cast<double>(bytes);
    // 1536 bytes give 1.5 KB, with a decimal below 10; 268435456 bytes give 256 MB.
    const double v = b >= kGB ? b / kGB : b >= kMB ? b / kMB : b / kKB;
    const char* unit = b >= kGB ? "GB" : b >= kMB ? "MB" : "KB";
    std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, unit);
    return buf;
}

}  // namespace

std::string summaryText(const SearchSummary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
    const std::string stopped = s.stopped ? "stopped after " : "";
    const std::string with = s.options.empty() ? "" : " with " + s.options;
    const std::string full = s.storeCut ? "; the temporary folder is full: only the first " +
                                              counted(s.stored, "record is", "records are") +
                                              " kept for saving"
                                        : std::string();
    if (s.opened) {
        return stopped + counted(s.records, "record", "records") + " opened (" + seconds + ")";
    }
    if (s.refine) {
        // With 1,754 records read and 12 left, this adds ", 1,742 excluded".
        const std::string excluded =
            s.exclude ? ", " + groupedNumber(s.input - s.records) + " excluded" : "";
        return stopped + groupedNumber(s.records) + " of " + counted(s.input, "record", "records") +
               " kept" + excluded + with + " (" + seconds + ")" + full;
    }
    std::string text = stopped + counted(s.records, "record", "records") + " in " +
                       counted(s.files, "file", "files") + " searched" + with + " (" +
                       sizeText(s.bytes) + ", " + seconds + ")";
    if (!s.unopened.empty()) {
        text += "; " + counted(s.unopened.size(), "file", "files") + " could not be opened";
    }
    // "12 files decoded from UTF-16, 3 decompressed"
    if (s.utf16 > 0) {
        text += "; " + counted(s.utf16, "file", "files") + " decoded from UTF-16";
    }
    if (s.decompressed > 0) {
        // Without UTF-16 files there is no phrase to continue, so the noun is needed here: "; 3
        // files decompressed".
        text += (s.utf16 > 0 ? ", " + groupedNumber(s.decompressed)
                             : "; " + counted(s.decompressed, "file", "files")) +
                " decompressed";
    }
    return text + full;
}

void ViewsSink::summarized(const SearchSummary& summary) {
    last_ = summary;
    if (c_.Summary != nullptr) {
        c_.Summary->setText(summaryText(summary));
    }
}

void ViewsSink::finished() {
    c_.Statuspnl.setText("");
    c_.DisplayMmo.caretToStart();
    c_.Displaymmo2.caretToStart();
}

}  // namespace kv
