#include "QtYield.h"

#include <QCoreApplication>

namespace kv::qt {

namespace {
// Lines between two looks at the clock.
constexpr std::uint64_t kStride = 32;
}  // namespace

Yield::Yield(UiBatch* batch, int intervalMs, int showMs)
    : batch_(batch), intervalMs_(intervalMs), showMs_(showMs) {
    since_.start();
    shown_.start();
}

void Yield::line() {
    if (++stride_ < kStride) {
        return;
    }
    stride_ = 0;
    check();
}

void Yield::passLines(std::uint64_t n) {
    stride_ += n;
    if (stride_ < kStride) {
        return;
    }
    stride_ = 0;
    check();
}

void Yield::midLine() {
    check();
}

void Yield::fileDone() {
    // Each event processing repaints what changed (the status text at
    // least), which costs more than reading a small file: the clock decides
    // here too.
    stride_ = 0;
    check();
}

void Yield::check() {
    if (since_.elapsed() >= intervalMs_) {
        processNow();
    } else if (batch_ != nullptr && batch_->updates() >= kMostPending) {
        // A flood of records is handed to the views as it comes, so that the
        // turn of the event loop only paints and input never waits long.
        batch_->flush();
    }
}

void Yield::processNow() {
    // The clock runs from the start of the turn: its own time counts.
    since_.restart();
    if (batch_ == nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    const UiBatch::Hold hold(*batch_);
    // Input first; then, when it is time, what is pending is shown and
    // painted, which takes a few milliseconds that input does not wait for.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (shown_.elapsed() >= showMs_ || batch_->updates() >= kMostPending) {
        batch_->flush();
        shown_.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace kv::qt
