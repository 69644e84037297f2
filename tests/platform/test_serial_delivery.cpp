#include <cstdio>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>

#include <gtest/gtest.h>

#include "platform/serial_comm.h"

namespace {

using namespace std::string_literals;

// The component with its receive path open to raw bytes, as the driver would hand them over.
class TFedSerialComm : public TSerialComm {
public:
    using TSerialComm::DeliverRawForTest;

    void Feed(const std::string& raw) { DeliverRawForTest(QByteArray(raw.data(), static_cast<qsizetype>(raw.size()))); }
};

std::string Hex(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        text += text.empty() ? "" : " ";
        text += digits;
    }
    return text;
}

const std::string kBreak = "break";

// Writes down what a user of the component sees: the data read at each RxChar (adjacent reads glued, since how
// the bytes are split between notifications means nothing) and each break, in order.
class TDeliveryLog {
public:
    explicit TDeliveryLog(TSerialComm& port) : comm(port) {
        QObject::connect(&port, &TSerialComm::RxChar, [this] { OnData(); });
        QObject::connect(&port, &TSerialComm::BreakDetected, [this] { OnBreak(); });
    }

    // After this many entries (a break, or a data notification) the handler closes the port.
    void CloseAfter(int notifications) { close_after = notifications; }

    std::vector<std::string> entries;
    int empty_notifications = 0; // RxChar with no data waiting

private:
    void OnData() {
        const std::string bytes = comm.ReadText();
        if (bytes.empty()) {
            ++empty_notifications;
        } else if (!entries.empty() && entries.back() != kBreak) {
            entries.back() += " " + Hex(bytes);
        } else {
            entries.push_back(Hex(bytes));
        }
        Notified();
    }

    void OnBreak() {
        entries.push_back(kBreak);
        Notified();
    }

    void Notified() {
        if (--close_after == 0) {
            comm.Close();
        }
    }

    TSerialComm& comm;
    int close_after = -1;
};

struct TDeliveryCase {
    const char* name;
    std::vector<std::string> reads; // raw bytes of consecutive reads from the driver
    std::vector<std::string> expected;
};

TEST(SerialDelivery, TurnsMarkedRawBytesIntoDataAndBreaksInLineOrder) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows reports a break in the port's error state, not in the data";
#endif
    const TDeliveryCase cases[] = {
        {"data only", {"\x01\x00\x11\x13\x0D\x0A"s}, {"01 00 11 13 0D 0A"}},
        {"break alone", {"\xFF\x00\x00"s}, {kBreak}},
        {"break between data", {"\x01\x02\xFF\x00\x00\x03"s}, {"01 02", kBreak, "03"}},
        {"two breaks in a row", {"\xFF\x00\x00\xFF\x00\x00"s}, {kBreak, kBreak}},
        {"doubled FF is one data FF", {"\x10\xFF\xFF\x20"s}, {"10 FF 20"}},
        {"doubled FF split between reads", {"\x10\xFF"s, "\xFF\x20"s}, {"10 FF 20"}},
        {"break split after FF", {"\x01\xFF"s, "\x00\x00\x02"s}, {"01", kBreak, "02"}},
        {"break split after FF 00, no FF in the second read", {"\x01\xFF\x00"s, "\x00"s}, {"01", kBreak}},
        {"data read before a break read alone", {"\x01\x02"s, "\xFF\x00\x00"s, "\x03"s}, {"01 02", kBreak, "03"}},
        {"faulty character passes as data", {"\x05\xFF\x00\x41\x06"s}, {"05 41 06"}},
    };
    for (const TDeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFedSerialComm comm;
        TDeliveryLog log(comm);
        for (const std::string& raw : c.reads) {
            comm.Feed(raw);
        }
        EXPECT_EQ(log.entries, c.expected);
        EXPECT_EQ(log.empty_notifications, 0);
        EXPECT_EQ(comm.ReadText(), "");
    }
}

struct TCloseCase {
    const char* name;
    int close_after;
    std::vector<std::string> expected;
};

TEST(SerialDelivery, AHandlerClosingThePortStopsTheRestOfTheRead) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows reports a break in the port's error state, not in the data";
#endif
    const std::string raw = "\x01\xFF\x00\x00\x02\xFF\x00\x00\x03"s;
    const TCloseCase cases[] = {
        {"closed at the first data", 1, {"01"}},
        {"closed at the first break", 2, {"01", kBreak}},
        {"closed at the data after the break", 3, {"01", kBreak, "02"}},
    };
    for (const TCloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFedSerialComm comm;
        TDeliveryLog log(comm);
        log.CloseAfter(c.close_after);
        comm.Feed(raw);
        EXPECT_EQ(log.entries, c.expected);
        EXPECT_EQ(comm.ReadText(), ""); // nothing of the rest of the read is left waiting either
    }
}

} // namespace
