#pragma once
// The display font in section "Font" of the settings file.

#include "platform/DisplayFont.h"
#include "settings/IniFile.h"

namespace kv {

// The stored font over the current one: colour, size and face default to the
// current ones (an empty face keeps it), the styles to off.
DisplayFont readDisplayFont(const ISettingsFile& ini, const DisplayFont& current);
// Writes color, size, Name, bold, Italic, Underline, StrikeOut in that order;
// a refused key throws and leaves the later ones unwritten.
void writeDisplayFont(ISettingsFile& ini, const DisplayFont& font);

}  // namespace kv
