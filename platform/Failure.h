#pragma once
// A failure that a command does not handle itself. The main window's command
// guard catches it and shows the standard error report.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// The text of the error box: a full stop is appended when the message's last
// character sorts after ".".
std::string errorReportText(std::string_view message);

}  // namespace kv
