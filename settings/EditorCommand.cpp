/*
 * Turns an editor command template into an argument list for one file and line, and chooses and
 * stores that template. The stored template wins; without one, the first known editor that the
 * caller's onPath accepts is used and saved. parseLocation stands apart and splits a string into
 * line number and path.
 */
#include "EditorCommand.h"

#include <charconv>

namespace kv {

namespace {

constexpr std::string_view kSection = "Editor";
constexpr std::string_view kKey = "Command";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: '' sets it without adding a character, so an
    // empty argument is kept.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
            inWord = true;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (isBlank(c)) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> editorArguments(std::string_view command, std::string_view path,
                                         std::int64_t line) {
    // Splitting before the placeholders are filled keeps a path with blanks or quotes one
    // argument.
    std::vector<std::string> words = splitCommandLine(command);
    const std::string number = std::to_string(line);
    bool named = false;
    for (std::string& w : words) {
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size()) {
                const char n = w[i + 1];
                if (n == 'f' || n == 'l' || n == '%') {
                    named = named || n == 'f';
                    // Text put in is not scanned again, so a path holding %l stays as it is. %%f
                    // gives a plain %f and does not count as naming the file.
                    out += n == 'f' ? std::string(path) : n == 'l' ? number : std::string("%");
                    ++i;
                    continue;
                }
            }
            out += w[i];
        }
        w = out;
    }
    // Without a %f the path goes last: the command vi becomes the two arguments vi and the path.
    if (!named && !words.empty()) {
        words.emplace_back(path);
    }
    return words;
}

const std::vector<std::string>& knownEditorCommands() {
    static const std::vector<std::string> commands = {
        "kate --line %l %f",
        "gedit +%l %f",
        "code --goto %f:%l",
        "emacsclient -n +%l %f",
    };
    return commands;
}

std::string defaultEditorCommand(const std::function<bool(std::string_view)>& onPath) {
    for (const std::string& c : knownEditorCommands()) {
        if (onPath(splitCommandLine(c).front())) {
            return c;
        }
    }
    return {};
}

std::string restoreEditorCommand(ISettingsFile& ini,
                                 const std::function<bool(std::string_view)>& onPath) {
    // A key present but empty is the user's choice: the desktop's default.
    constexpr std::string_view kAbsent = "\x01";
    std::string command = ini.readString(kSection, kKey, kAbsent);
    if (command != kAbsent) {
        return command;
    }
    command = defaultEditorCommand(onPath);
    // An empty result is not stored, so the key stays absent and the next call searches again.
    if (!command.empty()) {
        writeEditorCommand(ini, command);
    }
    return command;
}

void writeEditorCommand(ISettingsFile& ini, std::string_view command) {
    ini.writeString(kSection, kKey, command);
}

std::optional<RecordLocation> parseLocation(std::string_view location) {
    const std::size_t colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    RecordLocation r;
    const char* first = location.data();
    const auto [end, ec] = std::from_chars(first, first + colon, r.line);
    if (ec != std::errc() || end != first + colon || r.line < 1) {
        return std::nullopt;
    }
    r.path = std::string(location.substr(colon + 1));
    return r;
}

}  // namespace kv
