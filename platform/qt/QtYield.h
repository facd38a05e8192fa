#pragma once
// The yield of long operations on the Qt event loop. Events are processed
// when a few milliseconds have passed since the last time; in between
// nothing else can run, so nothing can tell the difference from processing
// them after every line. What the operation appended is shown less often
// than input is answered: each showing repaints the views, the count and the
// status text, which costs more than the events themselves.

#include <QElapsedTimer>
#include <cstdint>

#include "platform/Interfaces.h"
#include "platform/qt/UiBatch.h"

namespace kv::qt {

class Yield : public IYield {
  public:
    // Events every intervalMs (9: with the time to the next look at the clock,
    // input waits at most 10 ms); what is pending shown every showMs, or as it
    // comes when so much piles up that showing it at once would hold input
    // up. The batch may come later (setBatch), with the window that holds
    // it; until then only the events are processed.
    explicit Yield(UiBatch* batch, int intervalMs = 9, int showMs = 50);
    void setBatch(UiBatch* batch) { batch_ = batch; }
    void line() override;
    void fileDone() override;
    void midLine() override;
    // The engine passes lines in bulk at least once per read buffer; the
    // clock decides, as for single lines.
    std::uint64_t lineBudget() override { return kUnlimited; }
    void passLines(std::uint64_t n) override;
    // Processes the user interface's events now, and shows what is pending
    // when it is time to.
    void processNow();

    // Updates pending that are handed to the widgets at once, whatever the
    // clock says.
    static constexpr std::uint64_t kMostPending = 32 * 1024;

  private:
    // Processes events when the interval has passed since the last turn.
    void check();

    UiBatch* batch_;
    int intervalMs_;
    int showMs_;
    std::uint64_t stride_ = 0;
    QElapsedTimer since_;
    QElapsedTimer shown_;
};

}  // namespace kv::qt
