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
    if (since_.elapsed() >= intervalMs_) {
        processNow();
    }
}

void Yield::passLines(std::uint64_t n) {
    stride_ += n;
    if (stride_ < kStride) {
        return;
    }
    stride_ = 0;
    if (since_.elapsed() >= intervalMs_) {
        processNow();
    }
}

void Yield::midLine() {
    if (since_.elapsed() >= intervalMs_) {
        processNow();
    }
}

void Yield::fileDone() {
    // Each event processing repaints what changed (the status text at
    // least), which costs more than reading a small file: the clock decides
    // here too.
    stride_ = 0;
    if (since_.elapsed() >= intervalMs_) {
        processNow();
    }
}

void Yield::processNow() {
    if (shown_.elapsed() >= showMs_ || batch_->updates() >= kMostPending) {
        batch_->flush();
        shown_.restart();
    }
    {
        const UiBatch::Hold hold(*batch_);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    since_.restart();
}

}  // namespace kv::qt
