#pragma once

#include <functional>

// Runs the Qt event loop until done() holds or timeout_msecs have passed; gives done()'s last value.
// The loop sleeps between events, so waiting costs no CPU.
bool PumpUntil(const std::function<bool()>& done, int timeout_msecs);
// Runs the Qt event loop for the given time.
void PumpFor(int msecs);
