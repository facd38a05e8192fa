#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Mainu.h"
#include "app/QtServices.h"
#include "platform/qt/QtFont.h"

int main(int argc, char** argv) {
    // Paths are bytes, as typed. Help, version and usage errors need no
    // display.
    kv::StartArgs start = kv::parseStartArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (start.action == kv::StartArgs::Action::Help) {
        std::fputs(kv::startUsage().c_str(), stdout);
        return 0;
    }
    if (start.action == kv::StartArgs::Action::Version) {
        std::printf("kalvane (Kalvane) %s\n", KV_VERSION);
        return 0;
    }
    if (start.action == kv::StartArgs::Action::UsageError) {
        std::fputs(kv::startUsageError(start.error).c_str(), stderr);
        return 2;
    }
    // Qt takes out its own options from what is not ours before "--"; our
    // options' values and the paths after "--" never reach it.
    std::vector<char*> qtArgs{argv[0]};
    for (std::string& word : start.toolkit) {
        qtArgs.push_back(word.data());
    }
    qtArgs.push_back(nullptr);
    int qtCount = static_cast<int>(qtArgs.size()) - 1;
    QApplication app(qtCount, qtArgs.data());
    kv::takePaths(start, std::vector<std::string>(qtArgs.begin() + 1, qtArgs.begin() + qtCount));
    if (start.action == kv::StartArgs::Action::UsageError) {
        std::fputs(kv::startUsageError(start.error).c_str(), stderr);
        return 2;
    }
    QApplication::setApplicationName(QString::fromLatin1(kv::kAppTitle));
    // Ties the window to its desktop entry (and so its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral(KV_APP_ID));
    kv::qt::substituteDesignFonts();
    // The window reads them again: our options, then only paths.
    std::vector<std::string> words;
    if (start.masks) {
        words.push_back("--masks=" + *start.masks);
    }
    if (start.search) {
        words.push_back("--search=" + *start.search);
    }
    words.emplace_back("--");
    words.insert(words.end(), start.paths.begin(), start.paths.end());
    // Made before the window and outliving it; the window's dialogs belong
    // to it once it exists. The user's settings file; tests and tools give
    // the window another.
    kv::QtServices services;
    kv::TForm1 form(words, services.forWindow(kv::userSettings()));
    form.show();
    return app.exec();
}
