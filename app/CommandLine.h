#pragma once
// The program's command line:
//
//   kalvane [--masks MASKS] [--search STRING] [LIST.kvl | FOLDER | FILE]...
//
// Plain C++, read before the window (--help and --version need none). What
// is not ours and comes before "--" is the toolkit's to take its own
// options from (-platform NAME); the rest of it are paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct StartArgs {
    enum class Action { Open, Help, Version, UsageError };
    Action action = Action::Open;
    std::string error;  // for UsageError: what was wrong
    std::optional<std::string> masks;
    std::optional<std::string> search;
    // Not ours, before "--", in order: the toolkit's options and paths.
    std::vector<std::string> toolkit;
    // The paths, in order; after "--" only until takePaths().
    std::vector<std::string> paths;
};

StartArgs parseStartArgs(const std::vector<std::string>& args);
// What the toolkit left of `toolkit` comes before the paths after "--"; an
// option left in it is a usage error.
void takePaths(StartArgs& a, const std::vector<std::string>& left);

// A list document by its name: "*.kvl" in any case.
bool isListDocumentName(std::string_view path);

std::string startUsage();
// A usage error as the program writes it to standard error.
std::string startUsageError(const std::string& what);

}  // namespace kv
