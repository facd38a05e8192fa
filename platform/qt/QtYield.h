#pragma once
// The yield of long operations on the Qt event loop. Events are processed
// when a few milliseconds have passed since the last time; in between
// nothing else can run, so nothing can tell the difference from processing
// them after every line.

#include <QElapsedTimer>

#include "platform/Interfaces.h"
#include "platform/qt/UiBatch.h"

namespace kv::qt {

class Yield : public IYield {
  public:
    explicit Yield(UiBatch* batch, int intervalMs = 10);
    void line() override;
    void fileDone() override;
    void midLine() override;
    // The engine passes lines in bulk at least once per read buffer; the
    // clock decides, as for single lines.
    std::uint64_t lineBudget() override { return kUnlimited; }
    void passLines(std::uint64_t n) override;
    // Shows what is pending and processes the user interface's events now.
    void processNow();

  private:
    UiBatch* batch_;
    int intervalMs_;
    std::uint64_t stride_ = 0;
    QElapsedTimer since_;
};

}  // namespace kv::qt
