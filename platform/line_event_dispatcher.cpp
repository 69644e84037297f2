#include "platform/line_event_dispatcher.h"

#ifndef __linux__

QAbstractEventDispatcher* MakeLineEventDispatcher() {
    return nullptr;
}

bool WatchReadable(int, std::function<void()>) {
    return false;
}

void UnwatchReadable(int) {}

#else

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

struct TTimer {
    int id = 0;
    std::chrono::milliseconds interval{0};
    Qt::TimerType type = Qt::CoarseTimer;
    QObject* object = nullptr;
    TClock::time_point due;
};

// A descriptor whose handler the dispatcher calls itself.
struct TDirectWatch {
    int fd = -1;
    std::function<void()> handler;
};

struct TWatch {
    QSocketNotifier* notifier = nullptr;
    int fd = -1;
    short events = 0; // POLLIN, POLLOUT or POLLPRI
};

short PollEvents(QSocketNotifier::Type type) {
    switch (type) {
    case QSocketNotifier::Read:
        return POLLIN;
    case QSocketNotifier::Write:
        return POLLOUT;
    case QSocketNotifier::Exception:
        return POLLPRI;
    }
    return POLLIN;
}

class TLineEventDispatcher final : public QAbstractEventDispatcher {
public:
    TLineEventDispatcher() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TLineEventDispatcher() override {
        if (wake_fd >= 0) {
            ::close(wake_fd);
        }
    }

    bool IsUsable() const { return wake_fd >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timer_id, qint64 interval, Qt::TimerType type, QObject* object) override;
    bool unregisterTimer(int timer_id) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timer_id) override;
    void wakeUp() override;
    void interrupt() override;

    void WatchReadable(int fd, std::function<void()> handler);
    void UnwatchReadable(int fd);

private:
    // How long poll() may wait: -1 for ever, 0 not at all, else until the nearest timer is due (rounded up).
    int WaitMsecs(bool may_wait) const;
    void Poll(bool may_wait, bool with_notifiers);
    bool ActivateNotifiers();
    bool CallDirectWatches();
    bool ActivateTimers();
    void TakeWakeUps();

    int wake_fd;
    std::atomic<bool> wake_pending{true}; // events posted before the thread started are sent on its first pass
    std::atomic<bool> interrupted{false};
    std::vector<TTimer> timers;
    std::vector<TWatch> watches;
    std::vector<TDirectWatch> direct_watches;
    // The last poll's descriptors and results, kept to be reused: [0] is the eventfd, then the notifiers' watches in
    // order, then the direct watches in order.
    std::vector<pollfd> polled;
    std::vector<int> polled_direct;
    std::vector<QSocketNotifier*> polled_notifiers;
    std::vector<int> due_ids;
};

bool TLineEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Every post wakes the dispatcher up, so the posted events need a look only when a wake-up is pending. The
    // signals awake and aboutToBlock are not sent: nothing on a line's thread listens, and they cost a cold call.
    if (wake_pending.load()) {
        TakeWakeUps();
    }
    if (interrupted.exchange(false)) {
        return true;
    }
    const bool with_notifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    Poll(flags.testFlag(QEventLoop::WaitForMoreEvents), with_notifiers);
    bool handled = false;
    if (polled.front().revents != 0) {
        TakeWakeUps();
        handled = true;
    }
    if (interrupted.exchange(false)) {
        return true;
    }
    handled = CallDirectWatches() || handled;
    handled = ActivateNotifiers() || handled;
    handled = ActivateTimers() || handled;
    return handled;
}

int TLineEventDispatcher::WaitMsecs(bool may_wait) const {
    if (!may_wait) {
        return 0;
    }
    if (timers.empty()) {
        return -1;
    }
    TClock::time_point nearest = timers.front().due;
    for (const TTimer& timer : timers) {
        nearest = std::min(nearest, timer.due);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - TClock::now()).count();
    constexpr std::int64_t kLongestWaitMsecs = std::int64_t{24} * 3600 * 1000;
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, kLongestWaitMsecs));
}

void TLineEventDispatcher::Poll(bool may_wait, bool with_notifiers) {
    polled.clear();
    polled_notifiers.clear();
    polled_direct.clear();
    polled.push_back(pollfd{wake_fd, POLLIN, 0});
    if (with_notifiers) {
        for (const TWatch& watch : watches) {
            polled.push_back(pollfd{watch.fd, watch.events, 0});
            polled_notifiers.push_back(watch.notifier);
        }
        for (const TDirectWatch& watch : direct_watches) {
            polled.push_back(pollfd{watch.fd, POLLIN, 0});
            polled_direct.push_back(watch.fd);
        }
    }
    const int wait = WaitMsecs(may_wait);
    while (::poll(polled.data(), polled.size(), wait) < 0 && errno == EINTR) {
        // A signal: poll again. The time-out starts over, which only a signal storm could notice.
    }
}

void TLineEventDispatcher::TakeWakeUps() {
    // The eventfd is emptied before the flag is cleared: a post that comes between the two found the flag set and
    // wrote nothing, and its event is in the list before the events are sent below. A post after the flag is cleared
    // writes the eventfd again, so the next poll returns at once. In the other order a read could take the write of a
    // post whose flag stays set, and an event posted while the events are sent would wait for no wake-up at all.
    std::uint64_t count = 0;
    while (::read(wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    wake_pending.store(false);
    QCoreApplication::sendPostedEvents();
}

bool TLineEventDispatcher::CallDirectWatches() {
    bool handled = false;
    const std::size_t first = 1 + polled_notifiers.size();
    for (std::size_t k = 0; k < polled_direct.size(); ++k) {
        if (polled[first + k].revents == 0) {
            continue;
        }
        const int fd = polled_direct[k];
        // A handler before it may have ended the watch.
        const auto watch = std::find_if(direct_watches.begin(), direct_watches.end(),
                                        [fd](const TDirectWatch& direct) { return direct.fd == fd; });
        if (watch == direct_watches.end()) {
            continue;
        }
        // A copy: the handler may end its own watch.
        const std::function<void()> handler = watch->handler;
        handler();
        handled = true;
    }
    return handled;
}

void TLineEventDispatcher::WatchReadable(int fd, std::function<void()> handler) {
    UnwatchReadable(fd);
    direct_watches.push_back(TDirectWatch{fd, std::move(handler)});
}

void TLineEventDispatcher::UnwatchReadable(int fd) {
    direct_watches.erase(std::remove_if(direct_watches.begin(), direct_watches.end(),
                                        [fd](const TDirectWatch& watch) { return watch.fd == fd; }),
                         direct_watches.end());
}

bool TLineEventDispatcher::ActivateNotifiers() {
    bool handled = false;
    for (std::size_t k = 0; k < polled_notifiers.size(); ++k) {
        const pollfd& result = polled[k + 1];
        if (result.revents == 0) {
            continue;
        }
        QSocketNotifier* notifier = polled_notifiers[k];
        // A handler before it may have disabled or deleted it.
        const bool still_watched = std::any_of(watches.begin(), watches.end(),
                                               [notifier](const TWatch& watch) { return watch.notifier == notifier; });
        if (!still_watched) {
            continue;
        }
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        handled = true;
    }
    return handled;
}

bool TLineEventDispatcher::ActivateTimers() {
    if (timers.empty()) {
        return false;
    }
    // Only the timers due now, and each once: a timer started by a handler waits for the next pass.
    const TClock::time_point now = TClock::now();
    due_ids.clear();
    for (const TTimer& timer : timers) {
        if (timer.due <= now) {
            due_ids.push_back(timer.id);
        }
    }
    for (const int id : due_ids) {
        const auto found =
            std::find_if(timers.begin(), timers.end(), [id](const TTimer& timer) { return timer.id == id; });
        if (found == timers.end()) {
            continue; // killed by a handler before it
        }
        // The next deadline follows from this one, so that a periodic timer keeps its pace; one that fell behind
        // starts over from now.
        found->due += found->interval;
        if (found->due <= now) {
            found->due = now + found->interval;
        }
        QObject* object = found->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
    }
    return !due_ids.empty();
}

void TLineEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    watches.push_back(TWatch{notifier, static_cast<int>(notifier->socket()), PollEvents(notifier->type())});
}

void TLineEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    watches.erase(std::remove_if(watches.begin(), watches.end(),
                                 [notifier](const TWatch& watch) { return watch.notifier == notifier; }),
                  watches.end());
}

void TLineEventDispatcher::registerTimer(int timer_id, qint64 interval, Qt::TimerType type, QObject* object) {
    const std::chrono::milliseconds period(std::max<qint64>(interval, 0));
    timers.push_back(TTimer{timer_id, period, type, object, TClock::now() + period});
}

bool TLineEventDispatcher::unregisterTimer(int timer_id) {
    const auto found =
        std::find_if(timers.begin(), timers.end(), [timer_id](const TTimer& timer) { return timer.id == timer_id; });
    if (found == timers.end()) {
        return false;
    }
    timers.erase(found);
    return true;
}

bool TLineEventDispatcher::unregisterTimers(QObject* object) {
    const auto first =
        std::remove_if(timers.begin(), timers.end(), [object](const TTimer& timer) { return timer.object == object; });
    const bool any = first != timers.end();
    timers.erase(first, timers.end());
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> TLineEventDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> list;
    for (const TTimer& timer : timers) {
        if (timer.object == object) {
            list.append(TimerInfo(timer.id, static_cast<int>(timer.interval.count()), timer.type));
        }
    }
    return list;
}

int TLineEventDispatcher::remainingTime(int timer_id) {
    for (const TTimer& timer : timers) {
        if (timer.id == timer_id) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - TClock::now()).count();
            return static_cast<int>(std::max<std::int64_t>(left, 0));
        }
    }
    return -1;
}

void TLineEventDispatcher::wakeUp() {
    // Any thread. One write however many posts come before the thread takes it.
    if (!wake_pending.exchange(true)) {
        const std::uint64_t one = 1;
        while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void TLineEventDispatcher::interrupt() {
    interrupted.store(true);
    const std::uint64_t one = 1;
    while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

QAbstractEventDispatcher* MakeLineEventDispatcher() {
    auto* dispatcher = new TLineEventDispatcher;
    if (!dispatcher->IsUsable()) {
        delete dispatcher; // no eventfd to be had: Qt's own dispatcher serves the thread
        return nullptr;
    }
    return dispatcher;
}

bool WatchReadable(int fd, std::function<void()> handler) {
    auto* dispatcher = dynamic_cast<TLineEventDispatcher*>(QAbstractEventDispatcher::instance());
    if (dispatcher == nullptr) {
        return false;
    }
    dispatcher->WatchReadable(fd, std::move(handler));
    return true;
}

void UnwatchReadable(int fd) {
    if (auto* dispatcher = dynamic_cast<TLineEventDispatcher*>(QAbstractEventDispatcher::instance())) {
        dispatcher->UnwatchReadable(fd);
    }
}

#endif
