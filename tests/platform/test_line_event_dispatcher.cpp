/*
 * Tests an event dispatcher by running a separate thread on it: posted calls, timers, direct
 * watches on a descriptor, Qt's socket notifiers, and quitting. The fixture installs the
 * dispatcher before the thread starts and moves a job runner there; the tests hand it functions,
 * so that timers and notifiers are created, changed and deleted on the thread they belong to.
 * Results come back through mutexes or atomics, while the test's thread waits for a job or pumps
 * its own events. The runner has to return to the test's thread while the loop still runs, because
 * moving it is itself a job.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/line_event_dispatcher.h"
#include "tests/support/event_pump.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs jobs on the thread it lives on. The jobs cross threads under a lock that ThreadSanitizer sees and the
// wake-up carries nothing, as the bench's mailbox does: Qt's own locks are invisible to it.
class TJobRunner : public QObject {
    Q_OBJECT

public:
    // The job is queued before the wake-up goes out, so the wake-up finds it. One RunJobs may take
    // several jobs at once, and the later wake-ups then find the queue empty, which does no harm.
    void Post(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        QMetaObject::invokeMethod(this, "RunJobs", Qt::QueuedConnection);
    }

    // The job may refer to the caller's locals, since this returns only after it has run. Called
    // on the runner's own thread it would block forever, as the job could never start.
    void RunAndWait(const std::function<void()>& job) {
        std::mutex done_mutex;
        std::condition_variable finished;
        bool done = false;
        Post([&] {
            job();
            const std::lock_guard lock(done_mutex);
            done = true;
            // Notified with the lock still held: otherwise the waiter could see done, return and
            // destroy the condition variable before this call.
            finished.notify_one();
        });
        std::unique_lock lock(done_mutex);
        // The predicate covers a job that finishes before the wait begins.
        finished.wait(lock, [&] { return done; });
    }

private:
    // Invokable because Post calls it by name through the meta-object system.
    Q_INVOKABLE void RunJobs() {
        std::deque<std::function<void()>> taken;
        {
            const std::lock_guard lock(mutex);
            // The queue is taken in one step and run without the lock, so a job may itself post
            // another.
            taken.swap(jobs);
        }
        for (const std::function<void()>& job : taken) {
            job();
        }
    }

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
};

// A thread run by the line dispatcher, and an object living on it to run things there.
class LineDispatcherThread : public ::testing::Test {
protected:
    void SetUp() override {
        dispatcher = MakeLineEventDispatcher();
        ASSERT_NE(dispatcher, nullptr);
        // Allowed only while the thread has no dispatcher yet, so it comes before start; the
        // thread then owns the dispatcher.
        thread.setEventDispatcher(dispatcher);
        resident.moveToThread(&thread);
        thread.start();
    }
    void TearDown() override {
        // The quit test stops the thread itself. Without this check the job that brings the
        // resident home would wait for a loop that has ended.
        if (thread.isRunning()) {
            BringResidentHome();
            thread.quit();
            ASSERT_TRUE(thread.wait(5000));
        }
    }

    // The resident back on the test's thread, moved by its own thread as an object must be.
    void BringResidentHome() {
        // Read here and not inside the job, where the current thread would be the dispatcher's.
        QThread* home = QThread::currentThread();
        RunThere([&] { resident.moveToThread(home); });
    }

    // Runs the function on the dispatcher's thread and waits for it.
    void RunThere(const std::function<void()>& function) { resident.RunAndWait(function); }

    QAbstractEventDispatcher* dispatcher = nullptr;
    QThread thread;
    TJobRunner resident;
};

TEST_F(LineDispatcherThread, RunsEveryCallPostedFromAnotherThreadInOrder) {
    std::vector<int> ran;
    std::mutex mutex;
    constexpr int kCalls = 2000;
    for (int k = 0; k < kCalls; ++k) {
        // k is copied because the loop moves on before the job runs; the other captures stay valid
        // until the wait below is over.
        resident.Post([&, k] {
            const std::lock_guard lock(mutex);
            ran.push_back(k);
        });
        if (k % 100 == 0) {
            QThread::usleep(200); // some posts find the thread asleep in its poll
        }
    }
    // An empty job as a fence: it is queued behind the 2000 others, so they have all run when it
    // returns.
    RunThere([] {});
    const std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kCalls));
    for (int k = 0; k < kCalls; ++k) {
        ASSERT_EQ(ran[static_cast<std::size_t>(k)], k);
    }
    EXPECT_EQ(QAbstractEventDispatcher::instance(&thread), dispatcher);
}

// What the timers on the thread did, with the moment each fired.
struct TFirings {
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::duration>> fired;
    Clock::time_point start;

    void Note(const std::string& name) {
        const std::lock_guard lock(mutex);
        fired.emplace_back(name, Clock::now() - start);
    }
    std::vector<std::string> Names() {
        const std::lock_guard lock(mutex);
        std::vector<std::string> names;
        names.reserve(fired.size());
        for (const auto& firing : fired) {
            names.push_back(firing.first);
        }
        return names;
    }
};

TEST_F(LineDispatcherThread, FiresTimersAtTheirDeadlinesInOrderAndNeverEarly) {
    TFirings firings;
    std::vector<QTimer*> timers;
    RunThere([&] {
        // Taken before any timer starts, so a measured time can only be longer than the timer's
        // own wait, and "not early" can be checked without a tolerance.
        firings.start = Clock::now();
        // Started out of order, so that order of creation and order of deadline differ.
        for (const int msecs : {60, 20, 40}) {
            auto* timer = new QTimer(&resident);
            timer->setSingleShot(true);
            // Qt lets a coarse timer, the default, fire up to 5% early, which would break the
            // check below.
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, [&firings, msecs] { firings.Note(std::to_string(msecs)); });
            timer->start(msecs);
            timers.push_back(timer);
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return firings.Names().size() == 3; }, 3000));
    // Time for a single-shot timer to fire wrongly a second time.
    PumpFor(100);
    EXPECT_EQ(firings.Names(), (std::vector<std::string>{"20", "40", "60"})); // each once, in deadline order
    for (const auto& [name, at] : firings.fired) {
        EXPECT_GE(at, std::chrono::milliseconds(std::stoi(name))) << name << " ms fired early";
        EXPECT_LT(at, std::chrono::milliseconds(std::stoi(name) + 200)) << name << " ms fired late";
    }
    RunThere([&] { qDeleteAll(timers); });
}

TEST_F(LineDispatcherThread, KeepsAPeriodicTimersPaceAndForgetsAKilledOrRestartedOne) {
    std::atomic<int> ticks{0};
    std::atomic<int> killed_fired{0};
    std::atomic<int> restarted_fired{0};
    QTimer* periodic = nullptr;
    QTimer* killed = nullptr;
    QTimer* restarted = nullptr;
    RunThere([&] {
        periodic = new QTimer(&resident);
        periodic->setTimerType(Qt::PreciseTimer);
        QObject::connect(periodic, &QTimer::timeout, [&] { ++ticks; });
        periodic->start(20);
        killed = new QTimer(&resident);
        QObject::connect(killed, &QTimer::timeout, [&] { ++killed_fired; });
        // This one repeats, so if stop had no effect it would fire several times during the 210 ms
        // below.
        killed->start(50);
        restarted = new QTimer(&resident);
        restarted->setSingleShot(true);
        QObject::connect(restarted, &QTimer::timeout, [&] { ++restarted_fired; });
        restarted->start(50);
        // Due at the same moment as the two above, and first: it stops one and pushes the other back.
        auto* killer = new QTimer(&resident);
        killer->setSingleShot(true);
        QObject::connect(killer, &QTimer::timeout, [&] {
            killed->stop();
            restarted->start(300);
        });
        killer->start(45);
    });
    // 210 ms at a 20 ms period is about 10 ticks, hence the bounds of 8 and 11. The restarted
    // timer is due near 45 + 300 = 345 ms, so roughly 135 ms should remain.
    PumpFor(210);
    // remainingTime gives -1 for a stopped timer, so -2 can only mean that the job did not set it.
    int remaining = -2;
    RunThere([&] {
        periodic->stop();
        remaining = restarted->remainingTime();
    });
    EXPECT_GE(ticks.load(), 8);
    EXPECT_LE(ticks.load(), 11);
    EXPECT_EQ(killed_fired.load(), 0);
    EXPECT_EQ(restarted_fired.load(), 0);
    EXPECT_GT(remaining, 50);
    EXPECT_LE(remaining, 300);
    ASSERT_TRUE(PumpUntil([&] { return restarted_fired.load() == 1; }, 2000));
    // The timers are children of the resident and must be deleted on the thread they run on.
    RunThere([&] { qDeleteAll(resident.children()); });
}

// The two ends of a pipe; the test writes, the thread reads.
struct TPipe {
    TPipe() {
        int ends[2];
        // Non-blocking, so that Drain ends when the pipe is empty instead of waiting for the next
        // byte.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        read_end = ends[0];
        write_end = ends[1];
    }
    ~TPipe() {
        ::close(read_end);
        if (write_end >= 0) {
            ::close(write_end);
        }
    }
    void Write(char byte) const { EXPECT_EQ(::write(write_end, &byte, 1), 1); }
    std::string Drain() const {
        std::string got;
        char buffer[64];
        // Zero at the end of the stream and -1 with nothing left to read both end the loop.
        for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    int read_end = -1;
    int write_end = -1;
};

TEST_F(LineDispatcherThread, CallsADirectWatchOnEveryArrivalUntilItEnds) {
    TPipe pipe;
    std::mutex mutex;
    std::string got;
    bool watched = false;
    RunThere([&] {
        // Set up on the dispatcher's own thread; on a thread with Qt's dispatcher the call returns
        // false, as the last test shows.
        watched = WatchReadable(pipe.read_end, [&] {
            const std::string bytes = pipe.Drain();
            const std::lock_guard lock(mutex);
            got += bytes;
            if (bytes.find('!') != std::string::npos) {
                UnwatchReadable(pipe.read_end); // a handler may end its own watch
            }
        });
    });
    ASSERT_TRUE(watched);
    const auto got_now = [&] {
        const std::lock_guard lock(mutex);
        return got;
    };
    for (const char byte : std::string("ab!")) {
        pipe.Write(byte);
        ASSERT_TRUE(PumpUntil([&] { return got_now().back() == byte; }, 2000)) << byte;
    }
    pipe.Write('z'); // no watch any more: nobody reads it
    PumpFor(100);
    EXPECT_EQ(got_now(), "ab!");
    // The byte still lies in the pipe, which proves that the handler did not run again.
    EXPECT_EQ(pipe.Drain(), "z");
}

TEST_F(LineDispatcherThread, ActivatesSocketNotifiersAndForgetsDisabledOnes) {
    TPipe pipe;
    std::atomic<int> activations{0};
    QSocketNotifier* notifier = nullptr;
    RunThere([&] {
        // Created on the thread because a notifier registers with the dispatcher of the thread it
        // is made on.
        notifier = new QSocketNotifier(pipe.read_end, QSocketNotifier::Read, &resident);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            // Emptying the pipe is needed for the exact count: bytes left unread would keep it
            // readable and activate the notifier again.
            pipe.Drain();
            ++activations;
        });
    });
    pipe.Write('a');
    ASSERT_TRUE(PumpUntil([&] { return activations.load() == 1; }, 2000));
    // RunThere returns after the notifier is disabled, so the byte written next cannot slip in
    // before it.
    RunThere([&] { notifier->setEnabled(false); });
    pipe.Write('b');
    PumpFor(100);
    EXPECT_EQ(activations.load(), 1);
    RunThere([&] { delete notifier; });
}

TEST_F(LineDispatcherThread, QuitEndsTheLoopAtOnceWhateverTimerIsPending) {
    RunThere([&] {
        // Given no parent: as a child of the resident it would move to the test's thread with it
        // and no longer be pending here.
        auto* far = new QTimer;
        far->start(60000);
        // Gone with the thread, on the thread.
        QObject::connect(
            &thread, &QThread::finished, far, [far] { delete far; }, Qt::DirectConnection);
    });
    // Must come before quit, since the move needs a running loop.
    BringResidentHome();
    QElapsedTimer waited;
    waited.start();
    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
    // Far below the 60 s of the pending timer, so a loop that slept until its next deadline would
    // fail here.
    EXPECT_LT(waited.elapsed(), 1000);
}

TEST(LineDispatcherElsewhere, ADirectWatchIsRefusedOnAThreadWithQtsDispatcher) {
    TPipe pipe;
    // The test's own thread runs Qt's standard dispatcher, so the watch is refused with false.
    EXPECT_FALSE(WatchReadable(pipe.read_end, [] {}));
    UnwatchReadable(pipe.read_end); // harmless
}

} // namespace

#include "test_line_event_dispatcher.moc"
