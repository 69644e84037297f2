/*
 * Holds a module's thread on a condition variable until the test calls Release, with the flags in
 * a shared state under one mutex.
 */
#include "tests/support/held_wait.h"

#include <chrono>

THeldWait::THeldWait() : state(std::make_shared<TState>()) {}

THeldWait::~THeldWait() {
    Release();
}

std::function<void(int)> THeldWait::Wait() {
    return [shared = state](int) {
        std::unique_lock lock(shared->mutex);
        shared->entered = true;
        // Tests the flag before sleeping, so a wait entered after Release returns at once.
        shared->released_signal.wait_for(lock, std::chrono::seconds(10), [&shared] { return shared->released; });
    };
}

void THeldWait::Release() {
    const std::lock_guard lock(state->mutex);
    state->released = true;
    state->released_signal.notify_all();
}

bool THeldWait::Entered() const {
    const std::lock_guard lock(state->mutex);
    return state->entered;
}
