#pragma once

#include "platform/Interfaces.h"

namespace kv::qt {

// Hands the address to the desktop (QDesktopServices), which starts the
// registered handler; its answer is not examined.
class DesktopLinks : public ILinkOpener {
  public:
    void openLink(std::string_view address) override;
};

}  // namespace kv::qt
