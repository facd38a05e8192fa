/*
 * Builds the argument words that start an external editor on a file at a line, and keeps the
 * user's command template in the settings file. A template is split into words first, and its
 * placeholders are filled in afterwards, word by word. When the settings hold no template, the
 * known ones are tried in order and the first whose program the caller's test accepts is stored.
 */
#include "EditorCommand.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/Text.h"

namespace kv {

namespace {

constexpr std::string_view kSection = "Editor";
constexpr std::string_view kKey = "Command";

}  // namespace

// Quoted and bare pieces that touch form one word: a"b c"'d' gives the single word ab cd. A quote
// left open runs to the end of the command and is no error.
std::vector<std::string> splitCommandLine(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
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
            // Tested before the double-quote branch, so \" does not end a quoted piece; inside
            // single quotes a backslash is plain text, and so is one that ends the command.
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
            // Set by the quote itself, so that "" still yields an empty word.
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

std::string absoluteEditorPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        return std::string(path);
    }
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) {
        // Without a readable current folder the result must still be absolute.
        dir = "/";
    }
    return (dir / std::filesystem::path(path)).string();
}

std::vector<std::string> editorArguments(std::string_view command, std::string_view given,
                                         std::int64_t line) {
    // Splitting comes before the path is put in, so a path with blanks or quotes stays one
    // argument.
    std::vector<std::string> words = splitCommandLine(command);
    // Absolute, so that a name such as "-rel.txt" or "--eval=..." can never be
    // taken for an option.
    const std::string path = absoluteEditorPath(given);
    const std::string number = std::to_string(line);
    bool named = false;
    for (std::string& w : words) {
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size()) {
                const char n = w[i + 1];
                if (n == 'f' || n == 'l' || n == '%') {
                    named = named || n == 'f';
                    out += n == 'f' ? path : n == 'l' ? number : std::string("%");
                    ++i;
                    continue;
                }
            }
            out += w[i];
        }
        w = out;
    }
    // A command that does not say where the file goes gets it last.
    if (!named && !words.empty()) {
        words.push_back(path);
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
        // front() needs a word to be there: no entry of the known list may be blank.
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
    // Nothing is stored when no editor is found, so the next call looks again.
    if (!command.empty()) {
        writeEditorCommand(ini, command);
    }
    return command;
}

void writeEditorCommand(ISettingsFile& ini, std::string_view command) {
    ini.writeString(kSection, kKey, command);
}

}  // namespace kv
