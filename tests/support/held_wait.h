#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A reopen wait that holds a module until the test lets it go (or 10 s pass): a stand-in for a port that stays
// missing for as long as the test needs, without a real 2 s sleep. Going out of scope lets every wait go; a module
// still leaving its wait then keeps what it waits on alive, so the test's order of destruction does not matter.
class THeldWait {
public:
    THeldWait();
    ~THeldWait();
    THeldWait(const THeldWait&) = delete;
    THeldWait& operator=(const THeldWait&) = delete;

    // The wait to hand to TBench::SetRetryWait; runs on the module's thread.
    std::function<void(int)> Wait();
    // Any thread: ends every wait under way and every later one at once.
    void Release();
    // Whether a module has entered the wait.
    bool Entered() const;

private:
    struct TState {
        std::mutex mutex;
        std::condition_variable released_signal;
        bool released = false;
        bool entered = false;
    };
    std::shared_ptr<TState> state;
};
