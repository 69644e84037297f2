#include "tests/support/event_pump.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool PumpUntil(const std::function<bool()>& done, int timeout_msecs) {
    const QDeadlineTimer deadline(timeout_msecs);
    // A short tick wakes the loop to test the condition; everything else wakes it by itself.
    QTimer tick;
    tick.setInterval(2);
    tick.start();
    QEventLoop loop;
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpFor(int msecs) {
    PumpUntil([] { return false; }, msecs);
}
