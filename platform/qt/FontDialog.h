#pragma once
// Qt's font dialog offers no colour: this one puts a colour choice beside it.

#include <QWidget>

#include "platform/DisplayFont.h"

namespace kv::qt {

class FontDialog : public IFontDialog {
  public:
    explicit FontDialog(QWidget* parent) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    bool chooseFont(DisplayFont& font) override;

  private:
    QWidget* parent_;
};

}  // namespace kv::qt
