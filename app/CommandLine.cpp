/*
 * Sorts the words of the command line into a StartArgs in two steps. parseStartArgs() takes out
 * the program's own options and sets the other words aside; takePaths() then refuses leftover
 * options and puts the remaining words in front of those that followed "--". Until the second step
 * has run, the paths are incomplete. Mistakes are not thrown: they set the action to UsageError
 * and leave a text that startUsageError() can wrap for printing.
 */
#include "CommandLine.h"

#include "search/ExportForms.h"

namespace kv {

namespace {

constexpr std::string_view kSynopsis =
    "usage: kalvane [--masks MASKS] [--search STRING] [LIST.kvl | FOLDER | FILE]...\n";

// "--name VALUE" or "--name=VALUE"; false when arg is neither.
bool optionValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                 std::optional<std::string>& value, std::string& error) {
    const std::string& a = args[i];
    if (a == name) {
        // True here means that the word was recognised, not that it has a value: the caller must
        // look at error as well.
        if (i + 1 == args.size()) {
            error = "option '" + std::string(name) + "' requires an argument";
            return true;
        }
        // Moves the caller's index past the value, so it is not read again as a word of its own.
        // The next word is taken whatever it is: "--masks --search" gives the mask "--search".
        value = args[++i];
        return true;
    }
    // The length test comes first, so that the index behind the name exists. "--masks=" passes
    // with an empty value, which parseStartArgs() turns down later.
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

StartArgs parseStartArgs(const std::vector<std::string>& args) {
    StartArgs a;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string error;
        // Behind "--" even "--help" or a second "--" is a path.
        if (!options) {
            a.paths.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once, so words after it are not looked at, and the value checks below the
            // loop are skipped.
            a.action = StartArgs::Action::Help;
            return a;
        } else if (arg == "--version" || arg == "-V") {
            a.action = StartArgs::Action::Version;
            return a;
        } else if (optionValue(args, i, "--masks", a.masks, error) ||
                   optionValue(args, i, "--search", a.search, error)) {
            if (!error.empty()) {
                a.action = StartArgs::Action::UsageError;
                a.error = error;
                return a;
            }
        } else {
            a.toolkit.push_back(arg);
        }
    }
    std::string bad;
    if (a.masks) {
        // Separators and blanks alone, such as "; ;", hold no mask.
        if (a.masks->find_first_not_of("; \t") == std::string::npos) {
            bad = "option '--masks' requires at least one mask, such as '*.txt'";
        } else if (a.masks->find('/') != std::string::npos) {
            bad = "a mask of '--masks' matches file names and holds no '/'";
        }
    }
    // Comes after the mask checks and overwrites their text: with both options wrong, the search
    // string is the one reported.
    if (a.search && a.search->empty()) {
        bad = "option '--search' requires a string to search for";
    } else if (a.search && a.search->find_first_of("\r\n") != std::string::npos) {
        bad = "the string of '--search' can not hold a line end";
    } else if (a.search && !isValidUtf8(*a.search)) {
        // The search box holds text: other bytes would be searched as the
        // characters they are shown as, and found nowhere.
        bad = "the string of '--search' is not valid UTF-8";
    }
    if (!bad.empty()) {
        a.action = StartArgs::Action::UsageError;
        a.error = bad;
    }
    return a;
}

void takePaths(StartArgs& a, const std::vector<std::string>& left) {
    for (const std::string& arg : left) {
        // A lone "-" has one character and passes as a path.
        if (arg.size() > 1 && arg[0] == '-') {
            a.action = StartArgs::Action::UsageError;
            a.error = "unknown option '" + arg + "' (a path starting with '-' goes after '--')";
            return;
        }
    }
    // Built in a copy: "a" and "b" left over with "-c" after "--" give a, b, -c.
    std::vector<std::string> paths = left;
    paths.insert(paths.end(), a.paths.begin(), a.paths.end());
    a.paths = std::move(paths);
    // Has to come last, because the caller may pass a.toolkit itself as left, as the main window
    // does.
    a.toolkit.clear();
}

bool isListDocumentName(std::string_view path) {
    if (path.size() < 4) {
        return false;
    }
    const std::string_view ext = path.substr(path.size() - 4);
    // Folds ASCII letters only, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return ext[0] == '.' && lower(ext[1]) == 'k' && lower(ext[2]) == 'v' && lower(ext[3]) == 'l';
}

std::string startUsage() {
    std::string text(kSynopsis);
    text +=
        "Open the window of Kalvane, which finds the lines of text files that contain a\n"
        "string. A list document (*.kvl) is opened as File > Open does. Folders and\n"
        "files make an untitled search list of those files and of the folders' files,\n"
        "by the masks and the choices last used in Add Folder. A path that does not\n"
        "exist is reported; the others are opened.\n"
        "\n"
        "Options:\n"
        "  --masks MASKS     the file name masks for the folders, such as\n"
        "                    '*.txt;*.log' (separated by ';')\n"
        "  --search STRING   put STRING in the search box and start the search\n"
        "  -h, --help        print this help and exit\n"
        "  -V, --version     print the version and exit\n"
        "  --                end the options; what follows are paths\n";
    return text;
}

std::string startUsageError(const std::string& what) {
    std::string text = "kalvane: " + what + "\n";
    text += kSynopsis;
    text += "Try 'kalvane --help' for more information.\n";
    return text;
}

}  // namespace kv
