#pragma once
// Section "Search" of the settings file: how the files of a search are read.
//
//   [Search]
//   Decompress=1                  ; .gz .bz2 .xz .lz4 .zst searched as their text
//   LegacyEncoding=windows-1252   ; lines of no UTF-8 are also searched in it;
//                                 ; empty: only as typed
//   Threads=0                     ; threads that read files ahead of a search:
//                                 ; 0 one per core, 1 only the search's own

#include <string>
#include <string_view>

#include "settings/IniFile.h"

namespace kv {

inline constexpr std::string_view kSearchSection = "Search";

struct SearchFileSettings {
    bool decompress = true;
    std::string legacyEncoding = "windows-1252";
    unsigned threads = 0;
    bool operator==(const SearchFileSettings&) const = default;
};

// Absent keys give the defaults above. Only read: the keys are edited by hand.
SearchFileSettings readSearchFileSettings(const ISettingsFile& ini);

}  // namespace kv
