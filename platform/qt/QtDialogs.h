/*
 * Implements the dialog interface for a parent widget that may be replaced later; the chosen name
 * and filter index come back through reference parameters beside the bool result.
 */
#pragma once
// File dialogs on Qt's file dialog.

#include <QWidget>

#include "platform/FileDialog.h"

namespace kv::qt {

class DialogRunner : public IDialogRunner {
  public:
    explicit DialogRunner(QWidget* parent) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    bool runFileDialog(const FileDialogSettings& settings, std::string& fileName,
                       int& filterIndex) override;

  private:
    bool runFolderDialog(const FileDialogSettings& settings, std::string& fileName);
    QWidget* parent_;
};

}  // namespace kv::qt
