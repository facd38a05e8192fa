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
#include "WindowServices.h"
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
    // The fonts, the report, links and processes unless a test fakes them.
    kv::QtServices qt;
    std::unique_ptr<kv::TForm1> form;

    // Messages, help, the yield and file dialogs are the rig's fakes; those
    // set in `other` take their place.
    void open(const std::vector<std::string>& args = {}, Services other = {}) {
        form.reset();
        other.messages = other.messages != nullptr ? other.messages : &messages;
        other.help = other.help != nullptr ? other.help : &help;
        other.yield = other.yield != nullptr ? other.yield : &yield;
        other.dialogs = other.dialogs != nullptr ? other.dialogs : &dialogs;
        form = std::make_unique<kv::TForm1>(args, windowServices(qt, std::move(other)));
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
