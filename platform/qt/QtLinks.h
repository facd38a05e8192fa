#pragma once

#include <string_view>

#include <QUrl>

#include "platform/Interfaces.h"

namespace kv::qt {

// What an address opens: an absolute path is a local file named by its
// bytes (a name that is not UTF-8 included); anything else as typed.
QUrl linkUrl(std::string_view address);

// Hands the address to the desktop (QDesktopServices), which starts the
// registered handler; its answer is not examined.
class DesktopLinks : public ILinkOpener {
  public:
    void openLink(std::string_view address) override;
};

}  // namespace kv::qt
