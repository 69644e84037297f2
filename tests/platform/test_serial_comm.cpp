#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include "base/message_language.h"
#include "platform/serial_comm.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::string_literals;

// Every byte value once, in order.
std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Bytes of a fixed pseudo-random sequence: a lost, doubled or misplaced block of them shows.
std::string PseudoRandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFFu);
    }
    return bytes;
}

// The offset of the first byte where the two differ, or of the end of the shorter; npos when they are equal.
std::size_t FirstDifference(const std::string& got, const std::string& expected) {
    const std::size_t common = std::min(got.size(), expected.size());
    for (std::size_t offset = 0; offset < common; ++offset) {
        if (got[offset] != expected[offset]) {
            return offset;
        }
    }
    return got.size() == expected.size() ? std::string::npos : common;
}

// Reads what the line holds on the master end without running the event loop, so the port gets no chance to
// hand over more: waits up to the deadline for the first bytes, then stops once nothing more has come for a few
// rounds.
std::string TakeQueuedWithoutEventLoop(TPtyPair& pty, int timeout_msecs) {
    const QDeadlineTimer deadline(timeout_msecs);
    std::string bytes;
    int quiet_rounds = 0;
    while (quiet_rounds < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string more = pty.TakeReceived();
        if (!more.empty()) {
            bytes += more;
            quiet_rounds = 0;
        } else if (!bytes.empty() || deadline.hasExpired()) {
            ++quiet_rounds;
        }
    }
    return bytes;
}

// Counts the events the Qt event loop delivers to an object and to everything it owns (its port, the port's
// notifiers, timers).
class TEventCounter : public QObject {
public:
    explicit TEventCounter(QObject& target) : watched(target) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* /*event*/) override {
        for (QObject* owner = receiver; owner != nullptr; owner = owner->parent()) {
            if (owner == &watched) {
                ++count;
                break;
            }
        }
        return false;
    }

private:
    QObject& watched;
};

class SerialCommPty : public ::testing::Test {
protected:
    void SetUp() override {
        comm.SetDevice(QString::fromStdString(pty.SlavePath()));
        QObject::connect(&comm, &TSerialComm::RxChar, [this] {
            ++rx_events;
            received += comm.ReadText();
        });
        QObject::connect(&comm, &TSerialComm::BreakDetected, [this] { ++breaks; });
    }

    bool AwaitReceived(std::size_t count, int timeout_msecs = 2000) {
        return PumpUntil([&] { return received.size() >= count; }, timeout_msecs);
    }

    TPtyPair pty;
    TSerialComm comm;
    std::string received;
    int rx_events = 0;
    int breaks = 0;
};

TEST_F(SerialCommPty, PassesEveryByteValueFromTheLine) {
    comm.Open();
    const std::string bytes = AllByteValues() + AllByteValues();
    pty.Send(bytes);
    ASSERT_TRUE(AwaitReceived(bytes.size()));
    PumpFor(50);
    EXPECT_EQ(received, bytes); // 00, 11/13 (XON/XOFF), 0A/0D and a data FF all arrive unchanged
    EXPECT_EQ(breaks, 0);
    EXPECT_GE(rx_events, 1);
}

TEST_F(SerialCommPty, WritesEveryByteValueToTheLine) {
    comm.Open();
    const std::string bytes = AllByteValues() + "\xFF\xFF\x00\x00\x11\x13\r\n"s;
    comm.WriteText(bytes);
    EXPECT_EQ(pty.AwaitBytes(bytes.size()), bytes);
    PumpFor(50);
    EXPECT_EQ(pty.TakeReceived(), "");
}

TEST_F(SerialCommPty, ReadTextGivesEachByteOnceAndNeverWaits) {
    comm.Open();
    EXPECT_EQ(comm.ReadText(), "");
    pty.Send("\x01\x02\x03"s);
    ASSERT_TRUE(AwaitReceived(3));
    EXPECT_EQ(comm.ReadText(), "");
    EXPECT_EQ(received, "\x01\x02\x03"s);
}

TEST_F(SerialCommPty, FailsToOpenAMissingDeviceNamingIt) {
    comm.SetDevice(QStringLiteral("/dev/talven-no-such-port"));
    try {
        comm.Open();
        FAIL() << "opened a missing device";
    } catch (const TSerialError& error) {
        EXPECT_NE(std::string(error.what()).find("/dev/talven-no-such-port"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(comm.IsOpen());
}

// The text of a port that cannot be opened, as it reaches the window's error box and the command line.
TEST(PortOpenErrorText, SaysWhatTheOperatorCanDo) {
    const struct {
        TPortOpenFailure failure;
        QString reason;
        std::optional<qint64> pid;
        const char* text;
    } cases[] = {
        {TPortOpenFailure::Missing, {}, {}, "The port /dev/ttyS0 does not exist."},
        {TPortOpenFailure::InUse, {}, 1234, "The port /dev/ttyS0 is in use by another program (PID 1234)."},
        {TPortOpenFailure::InUse, {}, {}, "The port /dev/ttyS0 is in use by another program."},
        {TPortOpenFailure::NoPermission,
         {},
         {},
         "No permission to open /dev/ttyS0: add the user to the dialout group (sudo usermod -aG dialout $USER) and "
         "log in again."},
        {TPortOpenFailure::Other,
         QStringLiteral("Input/output error"),
         {},
         "Cannot open the port /dev/ttyS0: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PortOpenErrorText(QStringLiteral("/dev/ttyS0"), c.failure, c.reason, c.pid).toStdString(), c.text);
    }
}

// The window speaks Russian: the same failures in its language.
TEST(PortOpenErrorText, InTheWindowsLanguage) {
    SetMessageLanguage(TMessageLanguage::Russian);
    const std::string missing =
        PortOpenErrorText(QStringLiteral("/dev/ttyS0"), TPortOpenFailure::Missing).toStdString();
    const std::string in_use =
        PortOpenErrorText(QStringLiteral("/dev/ttyS0"), TPortOpenFailure::InUse, {}, 1234).toStdString();
    const std::string no_permission =
        PortOpenErrorText(QStringLiteral("/dev/ttyS0"), TPortOpenFailure::NoPermission).toStdString();
    SetMessageLanguage(TMessageLanguage::English);
    EXPECT_EQ(missing, "Порта /dev/ttyS0 нет в системе.");
    EXPECT_EQ(in_use, "Порт /dev/ttyS0 занят другой программой (PID 1234).");
    EXPECT_NE(no_permission.find("группу dialout"), std::string::npos) << no_permission;
}

std::string OpenError(TSerialComm& comm) {
    try {
        comm.Open();
    } catch (const TSerialError& error) {
        EXPECT_FALSE(comm.IsOpen());
        return error.what();
    }
    return "opened";
}

TEST_F(SerialCommPty, AMissingDeviceIsSaidToNotExist) {
    comm.SetDevice(QStringLiteral("/dev/talven-no-such-port"));
    EXPECT_EQ(OpenError(comm), "The port /dev/talven-no-such-port does not exist.");
}

// Qt's own words for a port held through its lock file are "Permission error while locking the device".
TEST_F(SerialCommPty, APortHeldThroughItsLockFileIsInUseByTheProgramTheLockNames) {
    comm.Open();
    TSerialComm other;
    other.SetDevice(QString::fromStdString(pty.SlavePath()));
    EXPECT_EQ(OpenError(other), "The port " + pty.SlavePath() + " is in use by another program (PID " +
                                    std::to_string(::getpid()) + ").");
}

TEST_F(SerialCommPty, APortAnotherProgramHoldsWithFlockIsInUse) {
    const int held = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenError(comm), "The port " + pty.SlavePath() + " is in use by another program.");
    ::close(held);
    EXPECT_EQ(OpenError(comm), "opened");
}

TEST_F(SerialCommPty, AnOpenPortHoldsAnFlockOthersSee) {
    comm.Open();
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(SerialCommPty, ADeviceTheUserMayNotOpenNamesTheDialoutGroup) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser may open any device";
    }
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
    EXPECT_EQ(OpenError(comm), "No permission to open " + pty.SlavePath() +
                                   ": add the user to the dialout group (sudo usermod -aG dialout $USER) and log in "
                                   "again.");
}

TEST_F(SerialCommPty, OpenOnAnOpenPortFailsAndChangesNothing) {
    comm.Open();
    EXPECT_THROW(comm.Open(), TSerialError);
    EXPECT_TRUE(comm.IsOpen());
    pty.Send("\x5A"s);
    ASSERT_TRUE(AwaitReceived(1));
    EXPECT_EQ(received, "\x5A");
}

TEST_F(SerialCommPty, ASecondComponentCannotOpenTheSameDevice) {
    comm.Open();
    TSerialComm other;
    other.SetDevice(QString::fromStdString(pty.SlavePath()));
    EXPECT_THROW(other.Open(), TSerialError);
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(SerialCommPty, RefusesAnotherDeviceWhileOpen) {
    comm.Open();
    EXPECT_THROW(comm.SetDevice(QStringLiteral("/dev/ttyS1")), TSerialError);
    EXPECT_EQ(comm.Device().toStdString(), pty.SlavePath());
}

TEST_F(SerialCommPty, CloseStopsDeliveryAndMayBeRepeated) {
    comm.Open();
    comm.Close();
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_THROW(comm.WriteText("\x01"s), TSerialError);
    pty.Send("\x01"s);
    PumpFor(100);
    EXPECT_EQ(rx_events, 0);

    comm.Open(); // reopens at once
    pty.Send("\x02"s);
    ASSERT_TRUE(AwaitReceived(1));
    EXPECT_EQ(received, "\x02");
}

TEST_F(SerialCommPty, FarEndClosingIsReportedOnceAndThenLeavesTheEventLoopAlone) {
    comm.Open();
    std::vector<std::string> errors;
    QObject::connect(&comm, &TSerialComm::ErrorOccurred,
                     [&](const QString& text) { errors.push_back(text.toStdString()); });
    pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }, 5000));
    // A hung-up tty stays readable and fails every read: a port left open to it would be woken at every turn.
    TEventCounter events(comm);
    PumpFor(300);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_NE(errors.front().find(pty.SlavePath()), std::string::npos) << errors.front();
    EXPECT_EQ(events.count, 0);
}

TEST_F(SerialCommPty, AWriteAfterTheFarEndClosedFailsNamingTheDeviceAndIsReportedOnce) {
    comm.Open();
    int lost_reports = 0;
    QObject::connect(&comm, &TSerialComm::ErrorOccurred, [&] { ++lost_reports; });
    pty.CloseMaster();
    try {
        comm.WriteText("\x01\x00\x00\x19\x02\x93\x91"s);
        FAIL() << "wrote to a vanished device";
    } catch (const TSerialError& error) {
        EXPECT_NE(std::string(error.what()).find(pty.SlavePath()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(PumpUntil([&] { return !comm.IsOpen(); }, 5000)); // the hang-up still closes the port
    PumpFor(100);
    EXPECT_EQ(lost_reports, 0); // the write error was the report
}

TEST_F(SerialCommPty, AWriteTheLineCannotTakeAtOnceArrivesWholeAndInOrder) {
    comm.Open();
    int lost_reports = 0;
    QObject::connect(&comm, &TSerialComm::ErrorOccurred, [&] { ++lost_reports; });
    // Far more than a pseudo-terminal queues, and the master end reads nothing while WriteText runs: the driver
    // takes a part and the rest waits in the port's buffer.
    const std::string first = PseudoRandomBytes(std::size_t{1} << 20, 1);
    const std::string second = PseudoRandomBytes(4096, 2);
    comm.WriteText(first);
    const std::string queued = TakeQueuedWithoutEventLoop(pty, 10000);
    ASSERT_FALSE(queued.empty());
    ASSERT_LT(queued.size(), first.size()); // the rest is still waiting in the port's buffer
    // The line has room again; still the waiting rest of the first write must go out before the second.
    comm.WriteText(second);

    const std::string expected = first + second;
    const std::string got = queued + pty.AwaitBytes(expected.size() - queued.size(), 30000);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the line's bytes differ from byte " << FirstDifference(got, expected) << " on";
    PumpFor(100);
    EXPECT_EQ(pty.TakeReceived().size(), 0u); // nothing came twice
    EXPECT_TRUE(comm.IsOpen());               // a full queue is no lost device
    EXPECT_EQ(lost_reports, 0);
}

} // namespace
