#include <ctime>
#include <string>
#include <vector>

#include <QObject>

#include <gtest/gtest.h>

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

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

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

TEST_F(SerialCommPty, FarEndClosingIsReportedOnceWithoutSpinning) {
    comm.Open();
    std::vector<std::string> errors;
    QObject::connect(&comm, &TSerialComm::ErrorOccurred,
                     [&](const QString& text) { errors.push_back(text.toStdString()); });
    pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }, 3000));
    const double cpu_before = ProcessCpuSeconds();
    PumpFor(1000);
    const double cpu_spent = ProcessCpuSeconds() - cpu_before;

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_NE(errors.front().find(pty.SlavePath()), std::string::npos) << errors.front();
    EXPECT_LT(cpu_spent, 0.5);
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
    PumpFor(300);
    EXPECT_FALSE(comm.IsOpen()); // the hang-up still closes the port
    EXPECT_EQ(lost_reports, 0);  // the write error was the report
}

} // namespace
