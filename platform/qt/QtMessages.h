#pragma once
// Modal message boxes: "Information", "Warning", "Confirm", and the standard
// error report titled with the application title.

#include <QString>
#include <QWidget>

#include "platform/Interfaces.h"

namespace kv::qt {

class Messages : public IMessages {
  public:
    // title: the application title, which the error report shows.
    Messages(QWidget* parent, QString title) : parent_(parent), title_(std::move(title)) {}
    // The window the boxes are centred on and modal to; none: the screen.
    void setParent(QWidget* parent) { parent_ = parent; }
    void information(std::string_view text) override;
    bool informationWithCheck(std::string_view text, std::string_view check) override;
    void warning(std::string_view text) override;
    Answer confirmYesNoCancel(std::string_view text) override;
    void errorReport(std::string_view message) override;

  private:
    QWidget* parent_;
    QString title_;
};

}  // namespace kv::qt
