#pragma once
// A file dialog object: its settings and what it remembers between runs
// (the file name and the filter chosen last). Running it is the runner's: Qt's
// file dialog in the program, a script in tests.

#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FileDialogSettings {
    // Folder: choose an existing folder; filter and extension do not apply.
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::string title;       // empty: the platform's own title
    std::string filter;      // "Text files|*.txt|All files|*.*"
    std::string defaultExt;  // added to a new name typed without an extension
    bool overwritePrompt = false;
};

// Description and pattern pairs of a "|"-separated filter.
std::vector<std::pair<std::string, std::string>> filterPairs(std::string_view filter);

// The patterns of a filter ("*.txt;*.log") as a file dialog here takes
// them: separated by blanks, and "*.*" as "*", which on this platform means
// every file, also one without a dot in its name.
std::string dialogPatterns(std::string_view patterns);

// The path with "." + ext added when its file name has no extension.
std::string withDefaultExtension(std::string path, std::string_view ext);

// The file a dialog's answer names: the path as typed when something exists
// there, otherwise the path with the default extension.
std::string chosenPath(std::string path, std::string_view ext);

class IDialogRunner {
  public:
    virtual ~IDialogRunner() = default;
    // Shows the dialog modally, starting on fileName and the filter at
    // filterIndex (1-based). On confirmation sets both and returns true.
    virtual bool runFileDialog(const FileDialogSettings& settings, std::string& fileName,
                               int& filterIndex) = 0;
};

class FileDialog {
  public:
    FileDialog(FileDialogSettings settings, IDialogRunner& runner)
        : settings_(std::move(settings)), runner_(&runner) {}

    // True when the user confirmed a name; FileName then holds it.
    bool execute();

    const FileDialogSettings& settings() const { return settings_; }
    std::string FileName;
    int FilterIndex = 1;

  private:
    FileDialogSettings settings_;
    IDialogRunner* runner_;
};

}  // namespace kv
