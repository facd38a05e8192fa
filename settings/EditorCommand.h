#pragma once
// The command line that opens a file at a line in the user's editor: kept in
// section "Editor", key "Command", with %f for the path and %l for the line.
// It is split into words and run directly, never through a shell, so a path
// can never become part of a command.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/IniFile.h"

namespace kv {

// Words separated by blanks; '...' and "..." group words with blanks, and a
// backslash outside single quotes takes the next character as it is.
std::vector<std::string> splitCommandLine(std::string_view command);

// The words of the command with %f and %l replaced in each word (%% is a
// single %); the path stays one word whatever it holds. A command without
// %f gets the path as its last word: an editor started without it opens
// no file.
std::vector<std::string> editorArguments(std::string_view command, std::string_view path,
                                         std::int64_t line);

// The editors tried, in order, when the settings name none.
const std::vector<std::string>& knownEditorCommands();

// The first known command whose program is on PATH, or "".
std::string defaultEditorCommand(const std::function<bool(std::string_view)>& onPath);

// The stored command; with none stored, the default is stored and returned,
// so the user can see and change it. "" when none is found.
std::string restoreEditorCommand(ISettingsFile& ini,
                                 const std::function<bool(std::string_view)>& onPath);
void writeEditorCommand(ISettingsFile& ini, std::string_view command);

// A record's location line "12:/path": the line number and the path.
struct RecordLocation {
    std::int64_t line = 0;
    std::string path;
};
std::optional<RecordLocation> parseLocation(std::string_view location);

}  // namespace kv
