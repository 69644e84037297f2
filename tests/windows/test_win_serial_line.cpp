// The Windows line on a port in memory: the settings it asks for, what it makes of the system's refusals, bytes and
// breaks as the port reports them or as a port that reports no events gives them, output in order, a vanished port.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/serial_comm.h"
#include "platform/serial_line_win.h"
#include "tests/windows/fake_comm.h"

namespace {

// Runs the thread's event loop until the condition holds (asked once after each round) or a second has passed.
bool PumpUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(1000);
    for (;;) {
        // Asked before the deadline is looked at, so the condition is tried at least once, and
        // never again after it has held. That matters for conditions with an effect, such as
        // ReleaseWrite.
        if (condition()) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// A line on the fake port, with what its handlers were told in order: "data:<bytes>", "break", "lost:<reason>".
class TLineOnFake {
public:
    explicit TLineOnFake(bool reports_events = true) {
        fake->reports_events = reports_events;
        TSerialLine::THandlers handlers;
        handlers.received = [this](std::string_view raw) {
            told.push_back("data:" + std::string(raw));
            return true;
        };
        handlers.break_seen = [this] { told.emplace_back("break"); };
        handlers.lost = [this](const QString& reason) { told.push_back("lost:" + reason.toStdString()); };
        line = MakeWinSerialLine(owner, std::move(handlers), fake);
    }

    // Joins the bytes of the "data:" entries, so a test can wait for a total without depending on
    // how many pieces the line handed over.
    std::string Data() const {
        std::string all;
        for (const std::string& entry : told) {
            if (entry.rfind("data:", 0) == 0) {
                all += entry.substr(5);
            }
        }
        return all;
    }

    // Members are destroyed in reverse order: the line goes first, while told, fake and owner,
    // which it or its handlers refer to, still exist.
    QObject owner;
    std::shared_ptr<TFakeComm> fake = std::make_shared<TFakeComm>();
    std::vector<std::string> told;
    std::unique_ptr<TSerialLine> line;
};

// The prefix depends on the number, not on the length of the name: COM10 gets it, COM09 does not,
// though both have two digits. The case of the letters is kept, as com12 shows.
TEST(WinSerialLine, NamesPortsFromTenOnThroughTheDeviceNamespace) {
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"COM1", L"COM1"},
        {"COM9", L"COM9"},
        {"COM10", L"\\\\.\\COM10"},
        {"com12", L"\\\\.\\com12"},
        {"COM256", L"\\\\.\\COM256"},
        {"COM09", L"COM09"},
    };
    for (const auto& [device, file] : cases) {
        SCOPED_TRACE(device);
        EXPECT_EQ(PortFileName(QString::fromLatin1(device)), std::wstring(file));
    }
}

TEST(WinSerialLine, OpensTheLineAtTheLinksSettings) {
    TLineOnFake on;
    on.line->Open(QStringLiteral("COM12"));
    ASSERT_TRUE(on.line->IsOpen());
    EXPECT_EQ(on.fake->opened_name, L"\\\\.\\COM12");
    const DCB& dcb = on.fake->settings;
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_57600));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX || dcb.fNull || dcb.fErrorChar ||
                 dcb.fAbortOnError);
    EXPECT_EQ(on.fake->mask, static_cast<DWORD>(EV_RXCHAR | EV_BREAK));
    // On Windows an interval of MAXDWORD with zero total time-outs makes a read return at once
    // with whatever is there, even nothing. The fake's ReadFile goes by the interval alone.
    EXPECT_EQ(on.fake->timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(on.fake->timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST(WinSerialLine, RefusesAPortInTheOperatorsWords) {
    const std::pair<DWORD, const char*> cases[] = {
        {ERROR_FILE_NOT_FOUND, "The port COM3 does not exist."},
        {ERROR_ACCESS_DENIED, "The port COM3 is in use by another program."},
        {ERROR_SHARING_VIOLATION, "The port COM3 is in use by another program."},
        {ERROR_GEN_FAILURE, "Cannot open the port COM3: "},
    };
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(error);
        TLineOnFake on;
        on.fake->open_error = error;
        try {
            on.line->Open(QStringLiteral("COM3"));
            ADD_FAILURE() << "opened";
        } catch (const TSerialError& refusal) {
            // Only the start is compared: the text for ERROR_GEN_FAILURE goes on after the colon
            // with words the test does not fix.
            EXPECT_EQ(std::string(refusal.what()).rfind(text, 0), 0u) << refusal.what();
        }
        EXPECT_FALSE(on.line->IsOpen());
    }
    TLineOnFake on;
    EXPECT_THROW(on.line->Open(QStringLiteral("pty")), TSerialError);
    // The fake records the name before it can refuse, so an empty name proves that OpenPort was
    // never called.
    EXPECT_TRUE(on.fake->opened_name.empty()) << "a pseudo-terminal entry opens nothing";
}

// The parameter is the fake's reports_events. When true, waits end with the event that came; when
// false, every WaitCommEvent fails with ERROR_OPERATION_ABORTED, and bytes must still arrive
// through reads.
class WinSerialLineInput : public ::testing::TestWithParam<bool> {};

TEST_P(WinSerialLineInput, HandsOnEveryByteValueUnchanged) {
    TLineOnFake on(GetParam());
    on.line->Open(QStringLiteral("COM1"));
    std::string all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<char>(value));
    }
    // The length is given because the literal holds a zero byte. With the 256 values before it
    // this makes 259 bytes, sent as 100 and then 159.
    all += std::string("\xFF\xFF\x00", 3);
    on.fake->Receive(all.substr(0, 100));
    ASSERT_TRUE(PumpUntil([&] { return on.Data().size() == 100; })) << on.Data().size();
    on.fake->Receive(all.substr(100));
    ASSERT_TRUE(PumpUntil([&] { return on.Data().size() == all.size(); })) << on.Data().size();
    EXPECT_EQ(on.Data(), all) << "no FF doubled, no byte dropped";
    // Shows which way of reading the line settled on. With an interval of 1 the fake leaves a read
    // on an empty input pending until Receive ends it, so no event is needed.
    EXPECT_EQ(on.fake->timeouts.ReadIntervalTimeout, GetParam() ? MAXDWORD : 1u);
}

TEST_P(WinSerialLineInput, ReportsABreakAheadOfTheBytesAfterIt) {
    TLineOnFake on(GetParam());
    on.line->Open(QStringLiteral("COM1"));
    on.fake->Receive("ab");
    ASSERT_TRUE(PumpUntil([&] { return on.Data() == "ab"; }));
    // The break and "cd" both come before the event loop runs again. With events, a pending wait
    // ends with EV_BREAK alone, and the bytes stay in the input without a notice of their own.
    // Without events, a pending read ends with "cd" while the break shows only in the flags of
    // ClearCommError. The line must give the same order in both cases.
    on.fake->Break();
    on.fake->Receive("cd");
    ASSERT_TRUE(PumpUntil([&] { return on.Data() == "abcd"; }));
    const std::vector<std::string> expected{"data:ab", "break", "data:cd"};
    EXPECT_EQ(on.told, expected);
}

TEST_P(WinSerialLineInput, ReportsAVanishedPortOnce) {
    TLineOnFake on(GetParam());
    on.line->Open(QStringLiteral("COM1"));
    on.fake->Receive("x");
    ASSERT_TRUE(PumpUntil([&] { return on.Data() == "x"; }));
    // Vanish fails the operations under way and leaves the error set, so later reads fail as well,
    // as do later waits on a port that reports events. Each could bring another "lost" entry.
    on.fake->Vanish(ERROR_ACCESS_DENIED);
    ASSERT_TRUE(PumpUntil([&] { return !on.told.empty() && on.told.back().rfind("lost:", 0) == 0; }));
    // A condition that never holds runs the loop for the whole second, giving a second report time
    // to show up.
    PumpUntil([] { return false; });
    EXPECT_EQ(
        std::count_if(on.told.begin(), on.told.end(), [](const std::string& e) { return e.rfind("lost:", 0) == 0; }),
        1);
    EXPECT_GT(on.told.back().size(), std::string("lost:").size()) << "the system's words";
}

INSTANTIATE_TEST_SUITE_P(EventsOrWaitingRead, WinSerialLineInput, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "PortReportsEvents" : "PortReportsNoEvents";
                         });

TEST(WinSerialLine, SendsWritesInOrderWhileOneIsUnderWay) {
    TLineOnFake on;
    on.fake->hold_writes = true;
    on.line->Open(QStringLiteral("COM1"));
    EXPECT_EQ(on.line->Write("abc", 0), std::nullopt);
    // The fake has room for one held write, so "def" must stay with the line until "abc" has
    // ended; a second WriteFile now would replace the held bytes.
    EXPECT_EQ(on.line->Write("def", 0), std::nullopt);
    EXPECT_EQ(on.fake->output, "");
    ASSERT_TRUE(on.fake->ReleaseWrite());
    // The condition does the releasing: it gives false while the fake holds nothing, and true once
    // the event loop has let the line hand over "def", which then goes out.
    ASSERT_TRUE(PumpUntil([&] { return on.fake->ReleaseWrite(); })) << "the waiting bytes go out after the first";
    EXPECT_EQ(on.fake->output, "abcdef");
    on.fake->hold_writes = false;
    // The pump stopped as soon as "def" was released, so its completion has had no round of the
    // event loop yet. "gh" must nevertheless be out when Write returns, as the output is checked
    // without pumping.
    EXPECT_EQ(on.line->Write("gh", 100), std::nullopt);
    EXPECT_EQ(on.fake->output, "abcdefgh");
}

TEST(WinSerialLine, SaysWhyAWriteFailed) {
    TLineOnFake on;
    on.line->Open(QStringLiteral("COM1"));
    // Set after Open, this makes WriteFile return FALSE with an error other than ERROR_IO_PENDING:
    // no operation starts, and no completion will follow.
    on.fake->write_error = ERROR_GEN_FAILURE;
    const std::optional<QString> failure = on.line->Write("abc", 100);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
}

TEST(WinSerialLine, CloseCancelsWhatWaitsAndTellsNothingAfter) {
    TLineOnFake on;
    on.line->Open(QStringLiteral("COM1"));
    on.line->Close();
    EXPECT_FALSE(on.line->IsOpen());
    EXPECT_TRUE(on.fake->closed);
    // At least one, not exactly one: the fake's GetOverlappedResult also calls CancelIo when asked
    // to wait for an unfinished operation, and that raises the same count.
    EXPECT_GE(on.fake->cancels, 1);
    // Cancelling cleared the fake's pending operations, so these bytes find no read to end. The
    // full second of pumping after it would bring out any notice still queued from before Close.
    on.fake->Receive("late");
    PumpUntil([] { return false; });
    EXPECT_TRUE(on.told.empty());
}

} // namespace
