// What a program run as a service tells systemd, received on a notification socket the test holds as systemd would:
// the watchdog's pings come from the event loop of the thread that made it, and stop while that loop is blocked;
// lines that go to the journal carry their priority.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/service_manager.h"
#include "tests/support/event_pump.h"
#include "tests/support/notify_socket.h"

namespace {

// The variables of the test process, restored afterwards: the other tests run without a service manager.
class TServiceEnvironment {
public:
    TServiceEnvironment(const std::string& notify_socket, const std::string& watchdog_usec) {
        qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(notify_socket));
        qputenv("WATCHDOG_USEC", QByteArray::fromStdString(watchdog_usec));
    }
    ~TServiceEnvironment() {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }
    TServiceEnvironment(const TServiceEnvironment&) = delete;
    TServiceEnvironment& operator=(const TServiceEnvironment&) = delete;
};

#ifdef TALVEN_HAVE_SYSTEMD

TEST(ServiceManager, NotificationsReachTheSocketNamedByTheEnvironment) {
    TNotifySocket socket;
    EXPECT_FALSE(NotifyServiceManager("READY=1")); // no service manager: nothing is sent, nothing fails
    const TServiceEnvironment environment(socket.Path(), "200000");
    EXPECT_TRUE(NotifyServiceManager("READY=1\nSTATUS=up"));
    EXPECT_EQ(socket.Take(), std::vector<std::string>{"READY=1\nSTATUS=up"});
    ASSERT_TRUE(ServiceWatchdogInterval().has_value());
    EXPECT_EQ(*ServiceWatchdogInterval(), std::chrono::microseconds(200000));
}

TEST(ServiceManager, TheWatchdogPingsFromTheEventLoopAndStopsWhileItIsBlocked) {
    TNotifySocket socket;
    const TServiceEnvironment environment(socket.Path(), "100000"); // a ping every 50 ms
    TServiceWatchdog watchdog;
    ASSERT_TRUE(watchdog.Start());
    PumpFor(500);
    EXPECT_GE(CountHolding(socket.Take(), "WATCHDOG=1"), 6);

    // The event loop blocked on purpose, as a hung handler would block it: not one ping in four intervals.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(CountHolding(socket.Take(), "WATCHDOG=1"), 0);

    PumpFor(300);
    EXPECT_GE(CountHolding(socket.Take(), "WATCHDOG=1"), 3);
}

TEST(ServiceManager, NoWatchdogRunsWhenTheServiceManagerExpectsNone) {
    TServiceWatchdog watchdog;
    EXPECT_FALSE(watchdog.Start());
    EXPECT_FALSE(watchdog.Active());
}

// JOURNAL_STREAM names the device and inode of the journal's stream; only a stream on that file gets priorities.
TEST(ServiceManager, LinesGetTheJournalsPriorityOnlyOnTheJournalsStream) {
    QTemporaryDir folder;
    const std::string journal_path = folder.filePath(QStringLiteral("journal")).toStdString();
    const std::string other_path = folder.filePath(QStringLiteral("other")).toStdString();
    std::FILE* journal = std::fopen(journal_path.c_str(), "w");
    std::FILE* other = std::fopen(other_path.c_str(), "w");
    ASSERT_NE(journal, nullptr);
    ASSERT_NE(other, nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(journal_path.c_str(), &status), 0);
    const struct {
        const char* name;
        std::string variable;
        std::FILE* stream;
        std::string error, debug;
    } cases[] = {
        {"the journal's stream", std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino), journal, "<3>",
         "<7>"},
        {"another file", std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino), other, "", ""},
        {"no variable", "", journal, "", ""},
        {"a variable that is no device and inode", "journal", journal, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.variable.empty()) {
            qunsetenv("JOURNAL_STREAM");
        } else {
            qputenv("JOURNAL_STREAM", QByteArray::fromStdString(c.variable));
        }
        EXPECT_EQ(JournalPrefix(c.stream, TLogPriority::Error), c.error);
        EXPECT_EQ(JournalPrefix(c.stream, TLogPriority::Debug), c.debug);
    }
    qunsetenv("JOURNAL_STREAM");
    std::fclose(journal);
    std::fclose(other);
}

#else

TEST(ServiceManager, WithoutSystemdNothingIsSent) {
    TNotifySocket socket;
    const TServiceEnvironment environment(socket.Path(), "100000");
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    TServiceWatchdog watchdog;
    EXPECT_FALSE(watchdog.Start());
    EXPECT_TRUE(socket.Take().empty());
}

#endif

} // namespace
