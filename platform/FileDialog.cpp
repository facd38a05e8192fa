/*
 * Runs a file dialog through its runner and turns the answer into a path. execute hands the runner
 * copies of the remembered name and filter index, then passes a confirmed name through chosenPath,
 * which adds the default extension only where nothing exists yet. The filter helpers are free
 * functions that split and translate the filter text.
 */
#include "FileDialog.h"

#include <filesystem>
#include <system_error>

namespace kv {

std::vector<std::pair<std::string, std::string>> filterPairs(std::string_view filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto bar = filter.find('|', start);
        parts.emplace_back(filter.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) {
            break;
        }
        start = bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A last part without a partner is dropped: "A|*.a|B" gives one pair, and an empty filter
    // none.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        pairs.emplace_back(parts[i], parts[i + 1]);
    }
    return pairs;
}

std::string withDefaultExtension(std::string path, std::string_view ext) {
    if (ext.empty() || path.empty()) {
        return path;
    }
    const auto slash = path.rfind('/');
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // Only dots after the last slash count: with "txt", "/a.b/notes" becomes "/a.b/notes.txt",
    // while ".profile" stays as it is.
    if (!name.empty() && name.find('.') == std::string_view::npos) {
        path += '.';
        path += ext;
    }
    return path;
}

std::string dialogPatterns(std::string_view patterns) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const auto semicolon = patterns.find(';', start);
        // Without a further semicolon the count is still past the end, and substr cuts it to the
        // rest.
        const std::string_view one = patterns.substr(start, semicolon - start);
        if (!out.empty()) {
            out += ' ';
        }
        out += one == "*.*" ? std::string_view("*") : one;
        if (semicolon == std::string_view::npos) {
            break;
        }
        start = semicolon + 1;
    }
    return out;
}

std::string chosenPath(std::string path, std::string_view ext) {
    std::error_code error;
    // With the error code, a failed check does not throw and counts as nothing being there.
    if (!path.empty() && std::filesystem::exists(std::filesystem::path(path), error)) {
        return path;
    }
    return withDefaultExtension(std::move(path), ext);
}

bool FileDialog::execute() {
    // Working on copies leaves both members unchanged when the dialog is cancelled.
    std::string name = FileName;
    int index = FilterIndex;
    if (!runner_->runFileDialog(settings_, name, index)) {
        return false;
    }
    FileName = chosenPath(std::move(name), settings_.defaultExt);
    FilterIndex = index;
    return true;
}

}  // namespace kv
