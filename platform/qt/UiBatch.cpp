/*
 * Queues each widget with pending content once and posts one flush to the event loop, which a Hold
 * puts off for turns at its own loop level.
 */
#include "UiBatch.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

namespace kv::qt {

void UiBatch::dirty(Deferred* d) {
    ++updates_;
    if (std::find(dirty_.begin(), dirty_.end(), d) == dirty_.end()) {
        dirty_.push_back(d);
    }
    schedule();
}

void UiBatch::schedule() {
    if (!scheduled_) {
        // Shown when the command that appended returns to the event loop.
        scheduled_ = true;
        QMetaObject::invokeMethod(
            this, [this] { flushFromLoop(); }, Qt::QueuedConnection);
    }
}

void UiBatch::flushFromLoop() {
    scheduled_ = false;
    // With a hold taken at level 1, a turn at level 1 returns here, while a modal dialog's loop at
    // level 2 goes on and flushes.
    if (heldAt_ >= 0 && QThread::currentThread()->loopLevel() <= heldAt_) {
        return;  // rescheduled when the hold ends
    }
    flush();
}

void UiBatch::flush() {
    updates_ = 0;
    std::vector<Deferred*> pending;
    pending.swap(dirty_);
    for (Deferred* d : pending) {
        d->flush();
    }
}

UiBatch::Hold::Hold(UiBatch& batch) : batch_(batch), was_(batch.heldAt_) {
    batch_.heldAt_ = QThread::currentThread()->loopLevel();
}

UiBatch::Hold::~Hold() {
    batch_.heldAt_ = was_;
    if (!batch_.dirty_.empty()) {
        batch_.schedule();
    }
}

}  // namespace kv::qt
