#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// A reopen wait that holds a module until the test lets it go (or 10 s pass): a stand-in for a port that stays
// missing for as long as the test needs, without a real 2 s sleep.
class THeldWait {
public:
    // The wait to hand to TBench::SetRetryWait; runs on the module's thread.
    std::function<void(int)> Wait();
    // Any thread: ends every wait under way and every later one at once.
    void Release();
    // Whether a module has entered the wait.
    bool Entered() const;

private:
    mutable std::mutex mutex;
    std::condition_variable released_signal;
    bool released = false;
    bool entered = false;
};
