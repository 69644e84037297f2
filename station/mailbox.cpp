/*
 * Collects calls under a lock; the first into an empty queue wakes the object's thread, which runs
 * them in order.
 */
#include "station/mailbox.h"

#include <QMetaObject>

void TMailboxObject::Post(std::function<void()> call) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex);
        wake = posted.empty(); // a wake-up is on its way already when calls are waiting
        posted.push_back(std::move(call));
    }
    if (wake) {
        QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
    }
}

void TMailboxObject::RunPosted() {
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(mutex);
        // The swap leaves the queue empty, so the next Post wakes again, and calls run unlocked
        // may Post without deadlock.
        calls.swap(posted);
    }
    for (std::function<void()>& call : calls) {
        call();
    }
}

void TMailboxObject::SettleMailbox() {
    const std::lock_guard lock(mutex);
}
