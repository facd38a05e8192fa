#pragma once
// The page setup: the unit and the four margins of the report, their texts,
// the PageSetup keys of the settings file, and the page setup command.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Interfaces.h"
#include "printing/Report.h"
#include "settings/IniFile.h"

namespace kv {

// "Inch" and "Points" exactly; any other text is millimetres.
ReportUnit unitFromText(std::string_view text);
// "Inch", "Points", or "MM" for millimetres.
std::string unitText(ReportUnit unit);
// Fixed-point, two decimals, right-aligned in at least five characters.
std::string marginText(double margin);
// What LeftEbx lets through of a typed character.
bool leftEbxAccepts(char32_t key);

// Start-up: applies the stored unit and margins; a stored margin that is no
// number leaves that margin as it was.
void restorePageSetup(const ISettingsFile& ini, SystemPrinterSettings& printer);

// The boxes of the page setup dialog.
struct PageSetupTexts {
    std::string left;
    std::string right;
    std::string top;
    std::string bottom;
    std::string units;
    bool operator==(const PageSetupTexts&) const = default;
};

class IPageSetupDialog {
  public:
    virtual ~IPageSetupDialog() = default;
    virtual void load(const PageSetupTexts& texts) = 0;
    // Modal; true when closed with OK.
    virtual bool showModal() = 0;
    virtual PageSetupTexts texts() const = 0;
};

// The page setup command: fills the dialog, and on OK applies and stores the
// unit and each valid margin, warning about each invalid one in the order
// left, right, top, bottom. The settings file is opened only after OK; a
// refused write ends the command with its failure.
void pageSetupCommand(IPageSetupDialog& dialog, SystemPrinterSettings& printer, IMessages& messages,
                      const std::function<std::unique_ptr<ISettingsFile>()>& openSettings);

}  // namespace kv
