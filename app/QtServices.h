#pragma once
// The Qt implementations of every service of the main window, made once in
// main() before the window. Those whose dialogs need a parent take the
// window when it exists (FormServices::windowMade) and let it go when it is
// destroyed, so they never hold a window that is gone.

#include <QObject>
#include <QWidget>

#include "app/FormServices.h"
#include "help/qt/QtHelp.h"
#include "platform/qt/FontDialog.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtLinks.h"
#include "platform/qt/QtMessages.h"
#include "platform/qt/QtProcesses.h"
#include "platform/qt/QtYield.h"
#include "printing/qt/ReportSystem.h"

namespace kv {

class QtServices {
  public:
    // The help file is beside the program, or in the installed data folder.
    QtServices();
    QtServices(const QtServices&) = delete;
    QtServices& operator=(const QtServices&) = delete;

    // All of them, for the window that is about to be made.
    FormServices forWindow(OpenSettings settings);
    // Their dialogs belong to `window` until it is destroyed; the yield
    // shows the window's batch.
    void attach(QWidget& window, qt::UiBatch& batch);
    // What windowMade calls.
    std::function<void(QWidget&, qt::UiBatch&)> attacher();
    // The help that Help and F1 open in the report's dialogs, when the
    // window is given another than help().
    void setReportHelp(IHelp& help) { reportQt_.setHelp(&help); }

    qt::Messages& messages() { return messages_; }
    qt::QtHelp& help() { return help_; }
    qt::Yield& yield() { return yield_; }
    qt::DialogRunner& dialogs() { return dialogs_; }
    qt::FontDialog& fonts() { return fonts_; }
    const ReportServices& report() const { return report_; }
    qt::DesktopLinks& links() { return links_; }
    qt::Processes& processes() { return processes_; }
    // The window attached, or none.
    QWidget* window() const { return window_; }

  private:
    void setParent(QWidget* parent);

    qt::Messages messages_;
    qt::QtHelp help_;
    qt::Yield yield_;
    qt::DialogRunner dialogs_;
    qt::FontDialog fonts_;
    qt::ReportServicesQt reportQt_;
    ReportServices report_;
    qt::DesktopLinks links_;
    qt::Processes processes_;
    QWidget* window_ = nullptr;
    // Ends the watch on the window when these go first.
    QObject watch_;
};

}  // namespace kv
