#pragma once
// The main window's services in a test: its fakes, and the Qt ones for
// the rest.

#include <utility>

#include "app/FormServices.h"
#include "app/QtServices.h"
#include "settings/IniFile.h"

namespace kvtest {

// The services a test gives the window; those it leaves out are the Qt ones.
struct Services {
    kv::IMessages* messages = nullptr;
    kv::IHelp* help = nullptr;
    kv::IYield* yield = nullptr;
    kv::IDialogRunner* dialogs = nullptr;
    kv::IFontDialog* fonts = nullptr;
    const kv::ReportServices* report = nullptr;
    kv::ILinkOpener* links = nullptr;
    kv::IProcessStarter* processes = nullptr;
    // None: the user's, which the test runner keeps in the test's own folder.
    kv::OpenSettings settings = nullptr;
};

// What the window is given: `given`, filled from `qt`. The Qt ones' dialogs
// belong to the window, as in the program.
inline kv::FormServices windowServices(kv::QtServices& qt, Services given) {
    qt.setReportHelp(given.help != nullptr ? *given.help : qt.help());
    return kv::FormServices{
        .messages = given.messages != nullptr ? *given.messages : qt.messages(),
        .help = given.help != nullptr ? *given.help : qt.help(),
        .yield = given.yield != nullptr ? *given.yield : qt.yield(),
        .dialogs = given.dialogs != nullptr ? *given.dialogs : qt.dialogs(),
        .fonts = given.fonts != nullptr ? *given.fonts : qt.fonts(),
        .report = given.report != nullptr ? *given.report : qt.report(),
        .links = given.links != nullptr ? *given.links : qt.links(),
        .processes = given.processes != nullptr ? *given.processes : qt.processes(),
        .settings = given.settings ? std::move(given.settings) : kv::userSettings(),
        .windowMade = qt.attacher(),
    };
}

}  // namespace kvtest
