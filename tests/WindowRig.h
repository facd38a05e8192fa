#pragma once
// The main window over recording fakes, with its temporary files and its
// settings file in a private folder. open() again is a restart of the
// program.

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "TestFiles.h"
#include "app/Mainu.h"

namespace kvtest {

struct WindowRig {
    TempDir dir;
    ScopedEnv tmp{"TMPDIR", dir.path()};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.path()};
    FakeMessages messages;
    FakeHelp help;
    FakeYield yield;
    ScriptedDialogs dialogs;
    std::unique_ptr<kv::TForm1> form;

    // The services are the rig's fakes; those set in `other` take their place.
    void open(const std::vector<std::string>& args = {}, kv::FormServices other = {}) {
        form.reset();
        form = std::make_unique<kv::TForm1>(
            args, kv::FormServices{
                      .messages = other.messages != nullptr ? other.messages : &messages,
                      .help = other.help != nullptr ? other.help : &help,
                      .yield = other.yield != nullptr ? other.yield : &yield,
                      .dialogs = other.dialogs != nullptr ? other.dialogs : &dialogs,
                      .fonts = other.fonts,
                      .report = other.report,
                      .links = other.links,
                      .processes = other.processes,
                      .settings = std::move(other.settings),
                  });
    }
    QAction* item(const char* name) const { return form->findChild<QAction*>(name); }
    QPushButton* button(const char* name) const { return form->findChild<QPushButton*>(name); }
    std::string caption() const { return form->windowTitle().toStdString(); }
    // The text view's lines, once pending appends are shown.
    std::string shown() const {
        QCoreApplication::processEvents();
        return form->DisplayMmo()->text().toStdString();
    }
};

}  // namespace kvtest
