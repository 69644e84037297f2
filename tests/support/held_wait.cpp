#include "tests/support/held_wait.h"

#include <chrono>

std::function<void(int)> THeldWait::Wait() {
    return [this](int) {
        std::unique_lock lock(mutex);
        entered = true;
        released_signal.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
    };
}

void THeldWait::Release() {
    const std::lock_guard lock(mutex);
    released = true;
    released_signal.notify_all();
}

bool THeldWait::Entered() const {
    const std::lock_guard lock(mutex);
    return entered;
}
