#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QThread>

// An object whose members run on its own thread only. Other threads hand it calls through its mailbox: the call is
// queued under the mailbox's lock and the object's thread is woken by a queued call that carries nothing, so every
// call into the object crosses through the mailbox. What the object makes for other threads goes the other way by a
// way of its own (a module host's outbox, station/module_outbox.h).
class TMailboxObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Any thread: the call runs on this object's thread, after the calls posted before it.
    void Post(std::function<void()> call);
    // This object's thread: runs the calls posted so far now, so that a call made directly comes after them.
    void RunPostedNow() { RunPosted(); }

protected:
    // Takes the mailbox's lock once: what the object's thread did up to its last call is then seen here. For a
    // destructor that runs on another thread once the object's own thread has ended.
    void SettleMailbox();

private:
    Q_INVOKABLE void RunPosted();

    std::mutex mutex;
    std::deque<std::function<void()>> posted;
};

// Runs a function on the thread of the given object and waits for it: directly when that is the calling thread,
// otherwise through the object's mailbox. The function's result comes back, and so does an exception it throws.
template <typename F> auto CallOn(TMailboxObject* target, F&& function) -> std::invoke_result_t<F&> {
    using TResult = std::invoke_result_t<F&>;
    if (target->thread() == QThread::currentThread()) {
        target->RunPostedNow();
        return function();
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<TResult>, bool, std::optional<TResult>> result{};
    target->Post([&] {
        try {
            if constexpr (std::is_void_v<TResult>) {
                function();
            } else {
                result.emplace(function());
            }
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<TResult>) {
        return std::move(*result);
    }
}

// Runs a function on the thread of the given object and waits for it at most the given time: its result (true for a
// function without one), or nothing when the time ran out. A call that has not begun by then never runs; one under
// way finishes on its thread and its result is dropped. Exceptions are the function's own business: it must not
// throw.
template <typename F>
auto CallWithin(TMailboxObject* target, int msecs, F function)
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, bool, std::invoke_result_t<F&>>> {
    using TResult = std::invoke_result_t<F&>;
    using TValue = std::conditional_t<std::is_void_v<TResult>, bool, TResult>;
    const auto run = [&function]() -> TValue {
        if constexpr (std::is_void_v<TResult>) {
            function();
            return true;
        } else {
            return function();
        }
    };
    if (target->thread() == QThread::currentThread()) {
        target->RunPostedNow();
        return run();
    }
    struct TShared {
        std::mutex mutex;
        std::condition_variable finished;
        bool abandoned = false;
        std::optional<TValue> result;
    };
    auto shared = std::make_shared<TShared>();
    target->Post([shared, function = std::move(function)]() mutable {
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->abandoned) {
                return;
            }
        }
        std::optional<TValue> value;
        if constexpr (std::is_void_v<TResult>) {
            function();
            value.emplace(true);
        } else {
            value.emplace(function());
        }
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(value);
        shared->finished.notify_one();
    });
    std::unique_lock lock(shared->mutex);
    if (!shared->finished.wait_for(lock, std::chrono::milliseconds(msecs),
                                   [&] { return shared->result.has_value(); })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->result);
}

// Runs a function on the thread of the given object without waiting for it.
template <typename F> void PostTo(TMailboxObject* target, F&& function) {
    target->Post(std::forward<F>(function));
}
