#pragma once
// What the main window is given: the services it uses, by reference, and
// the settings file. The program gives the Qt ones (QtServices.h), made once
// before the window; tests give their fakes.

#include <functional>

#include "platform/DisplayFont.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"
#include "printing/Report.h"
#include "settings/IniFile.h"

class QWidget;

namespace kv {

inline constexpr const char* kAppTitle = "Kalvane";
inline constexpr const char* kHelpFileName = "kalvan.hlp";

namespace qt {
class UiBatch;
}

struct FormServices {
    IMessages& messages;
    IHelp& help;
    IYield& yield;
    IDialogRunner& dialogs;
    IFontDialog& fonts;
    // The report system's dialogs, measurement and outputs; without message
    // boxes of its own it uses the window's.
    const ReportServices& report;
    ILinkOpener& links;
    // Starts the editor for Open at Line.
    IProcessStarter& processes;
    OpenSettings settings;
    // Called by the window first thing, before anything can be shown: the
    // dialogs of services that need a parent belong to it from then on, and
    // the yield shows what its views hold back. None for fakes.
    std::function<void(QWidget& window, qt::UiBatch& batch)> windowMade;
};

}  // namespace kv
