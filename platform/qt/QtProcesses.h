#pragma once
// Programs started detached, their words passed as bytes.

#include "platform/Interfaces.h"

namespace kv::qt {

class Processes : public IProcessStarter {
  public:
    bool startDetached(const std::vector<std::string>& words) override;
    bool onPath(std::string_view program) override;
};

}  // namespace kv::qt
