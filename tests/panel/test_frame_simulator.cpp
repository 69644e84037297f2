#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/panel/error_guard.h"
#include "app/panel/frame_simulator.h"
#include "module/codec.h"
#include "platform/serial_comm.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::string_literals;
using reference_frames::Bytes;
using Clock = std::chrono::steady_clock;

// Module 1's request with the given status byte and device-time bytes.
ByteString RequestModule1(char status, const ByteString& device_time) {
    ByteString request = IntToBin(1, 3) + "\x19\x07"s + status + device_time;
    AddCRC(request);
    return request;
}

long long MsecsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A running panel whose port is the slave end of a pseudo-terminal; the test is the master.
class PanelPty : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        SetErrorSink([this](QWidget*, const QString& text) { errors << text; });
        panel.ComboPort->addItem(QString::fromStdString(pty.SlavePath()));
        panel.Init();
        ASSERT_TRUE(panel.Start());
    }

    void TearDown() override {
        SetErrorSink({});
        QLocale::setDefault(QLocale::system());
    }

    // The log lines without their time stamps.
    std::vector<std::string> LogTexts() {
        static const QRegularExpression stamp(QStringLiteral("^\\(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\) "));
        std::vector<std::string> texts;
        for (const QString& line : panel.ProtocolLines()) {
            const QRegularExpressionMatch match = stamp.match(line);
            texts.push_back(match.hasMatch() ? line.mid(match.capturedLength()).toStdString()
                                             : "?" + line.toStdString());
        }
        return texts;
    }

    int CountLog(const std::string& text) {
        int count = 0;
        for (const std::string& line : LogTexts()) {
            count += line == text ? 1 : 0;
        }
        return count;
    }

    bool AwaitLog(const std::string& text, int times = 1, int timeout_msecs = 2000) {
        return PumpUntil([&] { return CountLog(text) >= times; }, timeout_msecs);
    }

    std::string Status(int row) const { return panel.ListTime->item(row, 1)->text().toStdString(); }

    TPtyPair pty;
    TFrame_Simulator panel;
    QStringList errors;
};

const ByteString kShortReply = reference_frames::kShortReplyModule1;
const ByteString kRequest = reference_frames::kRequestModule1;

TEST_F(PanelPty, AnswersARequestWithTheShortReplyAndLogsBoth) {
    pty.Send(kRequest);
    EXPECT_EQ(pty.AwaitBytes(7), Bytes("01 00 00 19 02 93 91"));
    ASSERT_TRUE(AwaitLog("Send: 01 00 00 19 02 93 91"));
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Receive: 01 00 00 19 07 03 00 00 00 00 EC B4", "Send: 01 00 00 19 02 93 91"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PanelPty, AnswersAMarkedRequestWithTheFullReply) {
    struct TCase {
        const char* name;
        std::vector<ByteString> chunks;
    };
    const TCase cases[] = {
        {"marker in the same chunk", {"\x00"s + kRequest}},
        {"marker in an earlier chunk", {"\x00"s, kRequest}},
        {"several markers", {"\x00\x00\x00"s + kRequest}},
        {"markers in several chunks", {"\x00"s, "\x00\x00"s + kRequest.substr(0, 5), kRequest.substr(5)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ByteString& chunk : c.chunks) {
            pty.Send(chunk);
            PumpFor(30);
        }
        EXPECT_EQ(pty.AwaitBytes(43), reference_frames::kFullReplyZeroBlockModule1);
        // The flag is spent: the next request gets the short reply.
        pty.Send(kRequest);
        EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
    }
    PumpFor(100);
    EXPECT_EQ(pty.TakeReceived(), "");
    EXPECT_EQ(CountLog("Timeout"), 0);
    const std::vector<std::string> log = LogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Receive: 00 01 00 00 19 07 03 00 00 00 00 EC B4"); // the marker shows in the log
}

TEST_F(PanelPty, AnswersARequestInThreeChunksOnceAfterTheThird) {
    const auto start = Clock::now();
    pty.Send(kRequest.substr(0, 4));
    PumpFor(60);
    pty.Send(kRequest.substr(4, 4));
    PumpFor(60);
    EXPECT_EQ(pty.Unread(), 0u);
    pty.Send(kRequest.substr(8));
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
    ASSERT_LT(MsecsSince(start), 450) << "the machine was too slow for this test";
    PumpFor(700); // past the first chunk's time-out: nothing more happens
    EXPECT_EQ(pty.TakeReceived(), "");
    EXPECT_EQ(CountLog("Timeout"), 0);
    EXPECT_EQ(CountLog("Send: 01 00 00 19 02 93 91"), 1);
}

TEST_F(PanelPty, ALaterChunkDoesNotRestartTheTimeout) {
    const auto start = Clock::now();
    pty.Send(kRequest.substr(0, 4));
    PumpFor(300);
    pty.Send(kRequest.substr(4, 4));
    ASSERT_TRUE(AwaitLog("Timeout"));
    const long long elapsed = MsecsSince(start);
    EXPECT_GE(elapsed, 480);
    EXPECT_LT(elapsed, 750); // a restarted time-out would end at about 800 ms
}

TEST_F(PanelPty, ALoneMarkerTimesOutAndClearsTheFullReplyFlag) {
    const auto start = Clock::now();
    pty.Send("\x00"s);
    ASSERT_TRUE(AwaitLog("Timeout"));
    EXPECT_GE(MsecsSince(start), 480);
    EXPECT_FALSE(panel.Engine().full_answer());
    pty.Send(kRequest);
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Receive: 00", "Timeout", "Receive: 01 00 00 19 07 03 00 00 00 00 EC B4",
                                        "Send: 01 00 00 19 02 93 91"}));
}

TEST_F(PanelPty, ALateLastChunkGivesTwoTimeoutsAndNoReply) {
    pty.Send(kRequest.substr(0, 6));
    ASSERT_TRUE(AwaitLog("Timeout"));
    pty.Send(kRequest.substr(6));
    ASSERT_TRUE(AwaitLog("Timeout", 2));
    PumpFor(100);
    EXPECT_EQ(pty.TakeReceived(), "");
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Receive: 01 00 00 19 07 03", "Timeout",
                                                    "Receive: 00 00 00 00 EC B4", "Timeout"}));
}

TEST_F(PanelPty, DropsRequestsThatFailAnyTest) {
    const std::pair<const char*, ByteString> cases[] = {
        {"another module's address", reference_frames::kRequestModule2},
        {"wrong function code", reference_frames::kWrongFunctionRequestModule1},
        {"wrong CRC", reference_frames::kWrongCrcRequestModule1},
        {"length byte 9", reference_frames::kLength9RequestModule1},
        {"two requests in one chunk", kRequest + kRequest},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        const int timeouts = CountLog("Timeout");
        pty.Send(request);
        ASSERT_TRUE(AwaitLog("Timeout", timeouts + 1));
        PumpFor(100);
        EXPECT_EQ(pty.TakeReceived(), "");
        EXPECT_EQ(CountLog("Timeout"), timeouts + 1);
    }
    // Dropping them left the module ready for the next request.
    pty.Send(kRequest);
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
}

TEST_F(PanelPty, AnswersARequestWithLengthByte15) {
    pty.Send(reference_frames::kLongRequestModule1);
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
}

TEST_F(PanelPty, ShowsTheStatusBitsAndTheDeviceTime) {
    struct TCase {
        char status;
        std::string gps, rtc;
    };
    const TCase cases[] = {{'\x00', "нет", "нет"}, {'\x02', "нет", "да"}, {'\x01', "да", "нет"}, {'\x03', "да", "да"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        pty.Send(RequestModule1(c.status, Bytes("80 51 01 00")));
        ASSERT_EQ(pty.AwaitBytes(7), kShortReply);
        EXPECT_EQ(Status(0), c.gps);
        EXPECT_EQ(Status(1), c.rtc);
        EXPECT_EQ(Status(2), "02.01.2000 00:00:00"); // 86400 s after 2000-01-01, as the Russian locale writes it
        EXPECT_EQ(panel.Engine().str_time(), c.status == 0 ? ""s : Bytes("80 51 01 00"));
    }
}

TEST_F(PanelPty, ABreakAsksForOneFullReply) {
    panel.Comm1Break();
    PumpFor(700); // a break leaves the time-out off: the flag waits for the next request
    pty.Send(kRequest);
    EXPECT_EQ(pty.AwaitBytes(43), reference_frames::kFullReplyZeroBlockModule1);
    pty.Send(kRequest);
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
    const std::vector<std::string> log = LogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "break");
    EXPECT_EQ(CountLog("Timeout"), 0);
}

TEST_F(PanelPty, StopThenStartEmptiesLogAndStatusAndResetsPulses) {
    panel.SetPrefix(reference_frames::kPrefixModule1);
    panel.SetMiddlefix(reference_frames::kMiddlefixModule1);
    panel.SetTm(3.3, 1.7);
    PumpFor(100);
    pty.Send("\x00"s + kRequest);
    ASSERT_EQ(pty.AwaitBytes(43).size(), 43u);
    ASSERT_NE(Status(0), "");
    ASSERT_TRUE(panel.Engine().tma() != 0 || panel.Engine().tmr() != 0);

    panel.Stop();
    EXPECT_FALSE(panel.Comm1->IsOpen());
    EXPECT_FALSE(panel.ProtocolLines().isEmpty()); // Stop keeps the log
    EXPECT_NE(Status(0), "");
    ASSERT_TRUE(panel.Start());
    EXPECT_TRUE(panel.Comm1->IsOpen());
    EXPECT_TRUE(panel.ProtocolLines().isEmpty());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Status(row), "");
    }
    EXPECT_EQ(panel.Engine().tma(), 0.0);
    EXPECT_EQ(panel.Engine().tmr(), 0.0);
    pty.Send(kRequest);
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
}

TEST_F(PanelPty, StartOnAnOpenPortFailsAfterResettingTheExchange) {
    pty.Send("\x00"s);
    PumpFor(50);
    EXPECT_THROW(panel.Start(), TSerialError);
    EXPECT_TRUE(panel.ProtocolLines().isEmpty());
    EXPECT_FALSE(panel.Engine().full_answer());
    pty.Send(kRequest); // still open and answering
    EXPECT_EQ(pty.AwaitBytes(7), kShortReply);
}

TEST_F(PanelPty, FullRepliesCountPulsesAtTheRateOverRealTime) {
    constexpr double kActiveRate = 120.0;
    constexpr double kReactiveRate = 45.5;
    panel.SetPrefix(reference_frames::kPrefixModule1);
    panel.SetMiddlefix(reference_frames::kMiddlefixModule1);
    panel.Stop();
    panel.SetTm(kActiveRate, kReactiveRate);
    const auto start = Clock::now();
    ASSERT_TRUE(panel.Start());
    long long active = 0;
    long long reactive = 0;
    for (int reply = 0; reply < 3; ++reply) {
        PumpFor(400);
        pty.Send("\x00"s + kRequest);
        const ByteString frame = pty.AwaitBytes(43);
        ASSERT_EQ(frame.size(), 43u);
        EXPECT_EQ(frame.substr(5, 18), reference_frames::kPrefixModule1);
        EXPECT_EQ(frame.substr(27, 4), reference_frames::kMiddlefixModule1);
        active += static_cast<std::int16_t>(BinToInt(frame.substr(23, 2)));
        reactive += static_cast<std::int16_t>(BinToInt(frame.substr(25, 2)));
    }
    const double seconds = static_cast<double>(MsecsSince(start)) / 1000.0;
    // The panel's interval begins a little after `start` and ends a little before now.
    EXPECT_NEAR(static_cast<double>(active), kActiveRate * seconds, kActiveRate * 0.15 + 1);
    EXPECT_NEAR(static_cast<double>(reactive), kReactiveRate * seconds, kReactiveRate * 0.15 + 1);
    EXPECT_GT(active, 0);
}

TEST_F(PanelPty, AVanishedDeviceIsReportedOnceThroughTheErrorGuard) {
    pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return !errors.isEmpty(); }, 3000));
    PumpFor(300);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QString::fromStdString(pty.SlavePath()))) << errors.front().toStdString();
    EXPECT_FALSE(panel.Comm1->IsOpen());
    EXPECT_FALSE(panel.TimerOut->isActive());
}

TEST(Panel, StartOnAMissingPortFailsAfterOneRetryNamingTheDevice) {
    TFrame_Simulator panel;
    panel.ComboPort->setEditText(QStringLiteral("/dev/talven-missing-port"));
    panel.Init();
    const auto start = Clock::now();
    try {
        panel.Start();
        FAIL() << "a missing port opened";
    } catch (const TSerialError& error) {
        EXPECT_NE(std::string(error.what()).find("/dev/talven-missing-port"), std::string::npos) << error.what();
    }
    EXPECT_GE(MsecsSince(start), TFrame_Simulator::kRetryWaitMsecs - 50);
    EXPECT_FALSE(panel.Comm1->IsOpen());
}

TEST(Panel, KeepsTheNewestLinesOfTheExchangeLog) {
    TFrame_Simulator panel;
    panel.Init();
    TModuleHooks& hooks = panel;
    const int total = TFrame_Simulator::kProtocolLineLimit + 250;
    for (int line = 0; line < total; ++line) {
        hooks.AddProtocolLine("line " + std::to_string(line));
        if (line == total / 2) {
            PumpFor(1); // part of the lines reaches the widget before the rest
        }
    }
    const QStringList lines = panel.ProtocolLines();
    ASSERT_EQ(lines.size(), TFrame_Simulator::kProtocolLineLimit);
    EXPECT_EQ(lines.front().toStdString(), "line 250");
    EXPECT_EQ(lines.back().toStdString(), "line " + std::to_string(total - 1));
}

// While nobody looks at it, the box shows the newest lines only; the moment the operator turns to it (focus,
// click, wheel, key) it holds the whole log, so scrolling and copying see every line.
TEST(Panel, ShowsTheWholeLogWhenTheOperatorTurnsToTheBox) {
    TFrame_Simulator panel;
    panel.Init();
    TModuleHooks& hooks = panel;
    const int total = 500;
    for (int line = 0; line < total; ++line) {
        hooks.AddProtocolLine("line " + std::to_string(line));
    }
    panel.FlushProtocol();
    const QStringList shown = panel.MemoProtocol->toPlainText().split(QLatin1Char('\n'));
    ASSERT_LE(shown.size(), TFrame_Simulator::kProtocolTailLines);
    EXPECT_EQ(shown.back().toStdString(), "line 499");

    QWidget* box = panel.MemoProtocol;
    QWidget* view = panel.MemoProtocol->viewport();
    const QPointF inside(2, 2);
    struct TCase {
        const char* name;
        std::function<void()> turn_to_box;
    };
    const TCase cases[] = {
        {"focus",
         [&] {
             QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
             QCoreApplication::sendEvent(box, &focus);
         }},
        {"wheel",
         [&] {
             QWheelEvent wheel(inside, inside, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(view, &wheel);
         }},
        {"key",
         [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
             QCoreApplication::sendEvent(box, &key);
         }},
        {"click",
         [&] {
             QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QCoreApplication::sendEvent(view, &press);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        panel.MemoProtocol->clearFocus();
        panel.MemoProtocol->moveCursor(QTextCursor::End); // no selection left by the previous case
        panel.FlushProtocol();                            // nobody looks: back to the newest lines
        hooks.AddProtocolLine("one more");
        panel.FlushProtocol();
        ASSERT_LE(panel.MemoProtocol->document()->blockCount(), TFrame_Simulator::kProtocolTailLines);
        c.turn_to_box();
        const QStringList whole = panel.MemoProtocol->toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(whole, panel.ProtocolLines());
        EXPECT_EQ(whole.front().toStdString(), "line 0");
    }
}

TEST(Panel, StampsLogLinesWithTheLocalTime) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TFrame_Simulator panel;
    panel.Init();
    panel.Engine().AddToProtocol("  break\r\n");
    const QStringList lines = panel.ProtocolLines();
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\((\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\) break$"))
            .match(lines.front());
    ASSERT_TRUE(match.hasMatch()) << lines.front().toStdString();
    EXPECT_LT(match.captured(1).toInt(), 24);
    QLocale::setDefault(QLocale::system());
}

TEST(Panel, HasTheControlsWhereTheWindowExpectsThem) {
    TFrame_Simulator panel;
    panel.Init();
    EXPECT_EQ(panel.size(), QSize(346, 181));
    EXPECT_EQ(panel.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(panel.font().pixelSize(), 13);
    EXPECT_EQ(panel.Label1->text(), QStringLiteral("Com-порт:"));
    EXPECT_EQ(panel.Label1->pos(), QPoint(16, 3));
    EXPECT_EQ(panel.Label2->text(), QStringLiteral("Номер:"));
    EXPECT_EQ(panel.Label2->pos(), QPoint(176, 3));
    EXPECT_EQ(panel.ComboPort->pos(), QPoint(16, 23));
    EXPECT_EQ(panel.ComboPort->width(), 86);
    EXPECT_EQ(panel.SpinAddress->geometry(), QRect(176, 21, 97, 26));
    EXPECT_EQ(panel.SpinAddress->minimum(), 1);
    EXPECT_EQ(panel.SpinAddress->maximum(), 16777215);
    EXPECT_EQ(panel.SpinAddress->value(), 1);
    EXPECT_EQ(panel.MemoProtocol->geometry(), QRect(0, 181 - 63, 346, 63));
    EXPECT_EQ(panel.ListTime->geometry(), QRect(0, 181 - 63 - 65, 346, 65));
    EXPECT_TRUE(panel.MemoProtocol->isReadOnly());
    EXPECT_EQ(panel.MemoProtocol->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(panel.MemoProtocol->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(panel.ListTime->columnCount(), 2);
    EXPECT_EQ(panel.ListTime->columnWidth(0), 160);
    EXPECT_EQ(panel.ListTime->columnWidth(1), 160);
    EXPECT_EQ(panel.ListTime->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(panel.ListTime->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(panel.ListTime->showGrid());
    ASSERT_EQ(panel.ListTime->rowCount(), 3);
    const char* const captions[] = {"статус GPS", "статус RTC", "время"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(panel.ListTime->item(row, 0)->text().toStdString(), captions[row]);
        EXPECT_EQ(panel.ListTime->item(row, 1)->text(), QString());
    }
    EXPECT_EQ(panel.TimerOut->interval(), 500);
    EXPECT_FALSE(panel.TimerOut->isActive());
    EXPECT_FALSE(panel.Comm1->IsOpen());

    panel.Init(); // a second Init rebuilds the rows instead of adding more
    EXPECT_EQ(panel.ListTime->rowCount(), 3);
}

TEST(Panel, InitChoosesTheFirstPortOnlyWhenNoneIsChosen) {
    TFrame_Simulator fresh;
    fresh.Init(); // an empty list stays empty
    EXPECT_EQ(fresh.ComboPort->currentText(), QString());

    TFrame_Simulator listed;
    listed.ComboPort->addItems({QStringLiteral("ttyS0"), QStringLiteral("ttyS1")});
    listed.ComboPort->setCurrentIndex(-1);
    listed.Init();
    EXPECT_EQ(listed.ComboPort->currentText(), QStringLiteral("ttyS0"));

    listed.ComboPort->setCurrentIndex(1);
    listed.Init();
    EXPECT_EQ(listed.ComboPort->currentText(), QStringLiteral("ttyS1"));

    TFrame_Simulator typed;
    typed.ComboPort->addItem(QStringLiteral("ttyS0"));
    typed.ComboPort->setCurrentIndex(-1);
    typed.ComboPort->setEditText(QStringLiteral("/tmp/talven-link"));
    typed.Init();
    EXPECT_EQ(typed.ComboPort->currentText(), QStringLiteral("/tmp/talven-link"));
}

TEST(Panel, BringsTheAddressIntoRange) {
    TFrame_Simulator panel;
    QLineEdit* edit = panel.SpinAddress->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const std::pair<QString, int> typed[] = {
        {QStringLiteral("42"), 42}, {QStringLiteral("0"), 1},      {QStringLiteral("99999999"), 16777215},
        {QStringLiteral(""), 1},    {QStringLiteral("-5"), 1},     {QStringLiteral("16777215"), 16777215},
        {QStringLiteral("-"), 1},   {QStringLiteral("00077"), 77}, {QStringLiteral("123456789012345678901"), 16777215},
    };
    for (const auto& [text, address] : typed) {
        SCOPED_TRACE(text.toStdString());
        edit->setText(text);
        EXPECT_EQ(panel.Address(), address); // counts already while typing
        panel.SpinAddress->interpretText();  // what leaving the field does
        EXPECT_EQ(panel.SpinAddress->value(), address);
    }
    panel.SpinAddress->setValue(0);
    EXPECT_EQ(panel.SpinAddress->value(), 1);
    panel.SpinAddress->setValue(20000000);
    EXPECT_EQ(panel.SpinAddress->value(), 16777215);
}

TEST(Panel, WritesTheDeviceTimeAsTheLocaleDoes) {
    const TDateTime second_of_january = EncodeDateTime(TDateTimeParts{2000, 1, 2, 0, 0, 0, 0});
    const TDateTime afternoon = EncodeDateTime(TDateTimeParts{2024, 11, 5, 14, 3, 27, 0});
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(LocaleDateTimeText(russian, second_of_january).toStdString(), "02.01.2000 00:00:00");
    EXPECT_EQ(LocaleDateTimeText(russian, afternoon).toStdString(), "05.11.2024 14:03:27");
    EXPECT_EQ(LocaleDateTimeText(american, second_of_january).toStdString(), "1/2/00 12:00:00 AM");
    EXPECT_EQ(LocaleDateTimeText(american, afternoon).toStdString(), "11/5/24 2:03:27 PM");
    EXPECT_EQ(LocaleTimeSeparator(russian), ":");
    EXPECT_EQ(LocaleTimeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), ".");
}

TEST(ErrorGuard, ReportsTheTextOfAnExceptionAndReturns) {
    std::vector<std::pair<QWidget*, QString>> reports;
    SetErrorSink([&](QWidget* context, const QString& text) { reports.emplace_back(context, text); });
    QWidget widget;
    bool after_throw = false;
    RunGuarded(&widget, [&] {
        throw TSerialError("Не удалось открыть порт /dev/ttyS9: нет такого устройства");
        after_throw = true;
    });
    RunGuarded(&widget, [] {});
    SetErrorSink({});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, &widget);
    EXPECT_EQ(reports[0].second.toStdString(), "Не удалось открыть порт /dev/ttyS9: нет такого устройства");
    EXPECT_FALSE(after_throw);
}

} // namespace
