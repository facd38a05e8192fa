#pragma once
// The state of the list document: its path, whether it is saved, whether
// Save must ask for a name, and the window caption derived from the path.

#include <string>
#include <string_view>

namespace kv {

// The text after the last "/" (the whole text when there is none).
std::string fileNamePart(std::string_view path);

struct ListDocument {
    std::string ListPath;
    bool ListSaved = true;
    bool ListUntitled = false;
};

inline constexpr std::string_view kUntitledName = "Untitled.kvl";

}  // namespace kv
