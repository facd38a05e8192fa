#pragma once
// The settings file "Kalvan.INI": our own INI reader and writer.
//
// Layout: section lines "[Name]" and value lines "key=value". Section and key
// names match without regard to the case of a to z. Lines before the first
// section, comments (";" or "#"), blank lines and unknown keys are kept as
// they are. A value is the text after the first "=", unchanged (no blanks or
// quotes are stripped), so what the program writes reads back the same.
//
// One IniFile is one pass over the file: make it, read or write the keys the
// command needs, let it go. No handle stays open between calls.
//
//   kv::IniFile ini;                                 // reads Kalvan.INI once
//   std::string name = ini.readString("Font", "Name", "System");
//   ini.writeString("Font", "Name", "Arial");        // may throw kv::Failure
//
// Several running copies share the file: every write locks it (flock),
// re-reads it, changes the one key and replaces the file atomically, so keys
// another copy wrote in between are kept and a crash never leaves half a file.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

struct IniLayout;

inline constexpr std::string_view kSettingsFileName = "Kalvan.INI";
// Values are read as at most this many bytes; a longer value is cut there.
inline constexpr std::size_t kMaxValueLength = 1023;

// $XDG_CONFIG_HOME/Kalvan.INI, or ~/.config/Kalvan.INI when it is unset or
// not absolute. Independent of the current directory.
std::string settingsFilePath();

// What the parts need of the settings file; tests may pass their own.
class ISettingsFile {
  public:
    virtual ~ISettingsFile() = default;
    // The value, or def when the file, the section or the key is missing.
    // Never reports anything.
    virtual std::string readString(std::string_view section, std::string_view key,
                                   std::string_view def) const = 0;
    // Creates the file, the section or the key as needed; an existing key is
    // replaced in place, a new key goes to the end of its section, a new
    // section to the end of the file. Throws Failure("Unable to write to
    // Kalvan.INI") when the system refuses; nothing is changed then.
    virtual void writeString(std::string_view section, std::string_view key,
                             std::string_view value) = 0;
};

class IniFile : public ISettingsFile {
  public:
    // Reads the file at path once; a missing or unreadable file reads as
    // empty, so every key gives its default.
    explicit IniFile(std::string path = settingsFilePath());
    ~IniFile() override;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const override;
    // A value holding a CR or LF is refused like a write the system refuses:
    // it would break the file's layout.
    void writeString(std::string_view section, std::string_view key,
                     std::string_view value) override;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string text_;                           // the file as last read or written by this pass
    mutable std::unique_ptr<IniLayout> layout_;  // text_ parsed, when first read
};

// Opens the settings file for one pass (so that what another running copy
// wrote since is read). The window and its dialogs are given one instead of
// opening a file of their own choosing.
using OpenSettings = std::function<std::unique_ptr<ISettingsFile>()>;
// The user's settings file, settingsFilePath() at each call.
OpenSettings userSettings();

// The pure edit behind writeString, on the file's text.
std::string iniWithValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value);
// The pure lookup behind readString (the value is not cut).
bool iniLookup(std::string_view text, std::string_view section, std::string_view key,
               std::string& value);

}  // namespace kv
