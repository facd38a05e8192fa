#include "UiBatch.h"

#include <QMetaObject>
#include <algorithm>

namespace kv::qt {

void UiBatch::dirty(Deferred* d) {
    if (std::find(dirty_.begin(), dirty_.end(), d) == dirty_.end()) {
        dirty_.push_back(d);
    }
    if (!scheduled_) {
        // Also shown when the command that appended returns to the event loop.
        scheduled_ = true;
        QMetaObject::invokeMethod(
            this, [this] { flush(); }, Qt::QueuedConnection);
    }
}

void UiBatch::flush() {
    scheduled_ = false;
    std::vector<Deferred*> pending;
    pending.swap(dirty_);
    for (Deferred* d : pending) {
        d->flush();
    }
}

}  // namespace kv::qt
