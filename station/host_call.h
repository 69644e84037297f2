#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>

// Runs a function on the thread of the given object and waits for it: directly when that is the calling thread,
// otherwise as a blocking queued call, so that the object's state is only ever touched by its own thread. The
// function's result comes back, and so does an exception it throws.
template <typename F>
auto CallOn(QObject* target, F&& function) -> std::invoke_result_t<F&> {
    using TResult = std::invoke_result_t<F&>;
    if (target->thread() == QThread::currentThread() || target->thread() == nullptr) {
        return function();
    }
    std::exception_ptr error;
    if constexpr (std::is_void_v<TResult>) {
        QMetaObject::invokeMethod(
            target,
            [&] {
                try {
                    function();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<TResult> result;
        QMetaObject::invokeMethod(
            target,
            [&] {
                try {
                    result.emplace(function());
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

// Runs a function on the thread of the given object without waiting for it.
template <typename F>
void PostTo(QObject* target, F&& function) {
    QMetaObject::invokeMethod(target, std::forward<F>(function), Qt::QueuedConnection);
}
