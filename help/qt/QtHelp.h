#pragma once
// The help viewer on the help window. The help file is read again each time
// the help is opened, so edits to it show without a restart.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>

#include "help/qt/HelpWindow.h"
#include "platform/Interfaces.h"

namespace kv::qt {

// Where the help file fileName is for a program in programDir: beside the
// program (the build tree, or a copy run from anywhere) when it is there,
// else in the program's data folder of an installed tree (share/kalvane
// beside bin). When neither holds it, the path beside the program.
QString findHelpFile(const QString& programDir, const QString& fileName);

class QtHelp : public IHelp {
  public:
    // Tells the user something went wrong; the default is a "Warning" box.
    using WarningHook = std::function<void(std::string_view text)>;

    // parent: the window the warning box belongs to, and the one the help
    // window first opens beside. The help window has no parent, so it is not
    // kept above the main window, and it does not keep the program running
    // when the main window closes.
    QtHelp(QWidget* parent, QString helpFilePath);
    ~QtHelp() override;

    void contents() override;
    void keywordSearch(std::string_view keyword) override;

    void setParent(QWidget* parent) { parent_ = parent; }
    void setWarningHook(WarningHook hook) { warn_ = std::move(hook); }
    // Nullptr until the help was opened.
    HelpWindow* window() const { return window_.get(); }

  private:
    // Loads the file into the window; false, after the warning, when it
    // cannot be read.
    bool load();
    void present();

    QWidget* parent_;
    QString path_;
    bool placed_ = false;
    WarningHook warn_;
    std::unique_ptr<HelpWindow> window_;
};

}  // namespace kv::qt
