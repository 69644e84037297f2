// The module panel as a view of its module: what it shows of the host's reports and what it hands the host.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/panel/frame_simulator.h"
#include "platform/error_guard.h"
#include "station/bench.h"
#include "tests/support/event_pump.h"

namespace {

// A panel showing module 1 of a bench whose hosts live on the test's thread; the test speaks for the module.
class PanelView : public ::testing::Test {
protected:
    PanelView() {
        // Connects both directions: the outbox brings the module's reports to the panel, and the
        // callback carries an address chosen in the panel back to the bench.
        panel.ShowModule(&bench.Outbox(0), [this](std::uint32_t address) { bench.SetAddress(0, address); });
        panel.Init();
        bench.Init();
        PumpFor(1);
    }

    static std::vector<std::string> Lines(int first, int count) {
        std::vector<std::string> lines;
        for (int line = first; line < first + count; ++line) {
            lines.push_back("line " + std::to_string(line));
        }
        return lines;
    }

    // Stands in for the module's host. An absent status means "no news" and leaves the shown
    // values alone, while a present one with empty texts blanks them.
    void Report(std::vector<std::string> lines, std::optional<TStatusTexts> status = std::nullopt, bool reset = false) {
        THostReport report;
        report.reset = reset;
        report.lines = std::move(lines);
        report.status = std::move(status);
        // The tests read the panel straight after this call without pumping events, so they rely
        // on the report being shown before Publish returns.
        bench.Outbox(0).Publish(report);
    }

    // Column 0 holds the captions, column 1 the values.
    std::string Status(int row) const { return panel.ListTime->item(row, 1)->text().toStdString(); }

    // Declared before the panel, so the panel is destroyed first, while the outbox it was given
    // still exists.
    TBench bench{TBench::TThreads::Caller};
    TFrame_Simulator panel;
};

TEST_F(PanelView, KeepsTheNewestLinesOfTheExchangeLog) {
    const int total = static_cast<int>(TFrame_Simulator::kProtocolLineLimit) + 250;
    // Sent in two reports, so the limit has to hold for the log as a whole and not just within one
    // report.
    Report(Lines(0, total / 2));
    Report(Lines(total / 2, total - total / 2));
    const QStringList lines = panel.ProtocolLines();
    ASSERT_EQ(static_cast<std::size_t>(lines.size()), TFrame_Simulator::kProtocolLineLimit);
    EXPECT_EQ(lines.front().toStdString(), "line 250");
    EXPECT_EQ(lines.back().toStdString(), "line " + std::to_string(total - 1));
    // Only the last line is compared, because the box may show just the tail of the log while
    // nobody has turned to it.
    EXPECT_EQ(panel.MemoProtocol->toPlainText().split(QLatin1Char('\n')).back().toStdString(),
              "line " + std::to_string(total - 1));
}

TEST_F(PanelView, ShowsTheStatusValuesAndEmptiesLogAndStatusAtAReset) {
    Report({"(12:00:00.000) break"}, TStatusTexts{"да", "нет", "02.01.2000 00:00:00"});
    EXPECT_EQ(Status(0), "да");
    EXPECT_EQ(Status(1), "нет");
    EXPECT_EQ(Status(2), "02.01.2000 00:00:00");
    Report({"(12:00:01.000) Timeout"}); // no status in the report: the values stay
    EXPECT_EQ(Status(0), "да");
    EXPECT_EQ(panel.ProtocolLines().size(), 2);

    // The reset comes with a status of empty texts, so log and values are emptied by the same
    // report.
    Report({}, TStatusTexts{}, true);
    EXPECT_TRUE(panel.ProtocolLines().isEmpty());
    EXPECT_TRUE(panel.MemoProtocol->toPlainText().isEmpty());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Status(row), "");
    }
}

TEST_F(PanelView, ReportsTheModulesErrorsThroughTheErrorGuard) {
    std::vector<std::pair<QObject*, QString>> reports;
    SetErrorSink([&](QObject* context, const QString& text) { reports.emplace_back(context, text); });
    THostReport report;
    report.error = "Порт /dev/ttyS9 больше не доступен: устройство отключено";
    bench.Outbox(0).Publish(report);
    // The sink refers to the local vector, so it is removed before the assertions: a failing
    // ASSERT returns at once and would leave the sink pointing at a dead object.
    SetErrorSink({});
    ASSERT_EQ(reports.size(), 1u);
    // The panel itself is the context of the error, so the receiver can tell which module's panel
    // it belongs to.
    EXPECT_EQ(reports[0].first, &panel);
    EXPECT_EQ(reports[0].second, QStringLiteral("Порт /dev/ttyS9 больше не доступен: устройство отключено"));
}

// While nobody looks at it, the box shows the newest lines only; the moment the operator turns to it (focus,
// click, wheel, key) it holds the whole log, so scrolling and copying see every line.
TEST_F(PanelView, ShowsTheWholeLogWhenTheOperatorTurnsToTheBox) {
    Report(Lines(0, 500));
    const QStringList shown = panel.MemoProtocol->toPlainText().split(QLatin1Char('\n'));
    ASSERT_LE(static_cast<std::size_t>(shown.size()), TFrame_Simulator::kProtocolTailLines);
    EXPECT_EQ(shown.back().toStdString(), "line 499");

    QWidget* box = panel.MemoProtocol;
    // A scroll area gets its mouse and wheel events through the viewport, but focus and key events
    // through the widget itself, so each case must pick the right receiver.
    QWidget* view = panel.MemoProtocol->viewport();
    const QPointF inside(2, 2);
    struct TCase {
        const char* name;
        std::function<void()> turn_to_box;
    };
    const TCase cases[] = {
        {"focus",
         [&] {
             // sendEvent delivers synchronously, so the case needs neither a visible window nor
             // real focus, and the box can be checked right after it.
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
             // Shift neither types nor moves the cursor, so the key press alone has to bring the
             // whole log.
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
    // The cases share one panel, so each must first bring the box back to the short view the
    // previous one ended.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        panel.MemoProtocol->clearFocus();
        panel.MemoProtocol->moveCursor(QTextCursor::End); // no selection left by the previous case
        Report({"one more"});                             // nobody looks: back to the newest lines
        // There is one text block per line. Without this check a box that still held the whole log
        // would pass the case without reacting to the event.
        ASSERT_LE(static_cast<std::size_t>(panel.MemoProtocol->document()->blockCount()),
                  TFrame_Simulator::kProtocolTailLines);
        c.turn_to_box();
        const QStringList whole = panel.MemoProtocol->toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(whole, panel.ProtocolLines());
        EXPECT_EQ(whole.front().toStdString(), "line 0");
    }
}

TEST_F(PanelView, HasTheControlsWhereTheWindowExpectsThem) {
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
    // 16777215 is 2^24 - 1, the largest number that fits in three bytes.
    EXPECT_EQ(panel.SpinAddress->maximum(), 16777215);
    EXPECT_EQ(panel.SpinAddress->value(), 1);
    // The log box fills the bottom 63 pixels, from y = 118, and the status table sits directly on
    // top of it, from 181 - 63 - 65 = 53.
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
        // QString() compares equal to any empty text, so this checks that the values are blank
        // until a report brings a status.
        EXPECT_EQ(panel.ListTime->item(row, 1)->text(), QString());
    }
    // The port belongs to the module the panel shows (its time-out too; the host's own tests check that).
    EXPECT_FALSE(bench.ModuleState(0).open);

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

    // A typed name (a pseudo-terminal, a link) is a choice too; on Windows the list holds every port there is, and
    // the field takes no typing.
    TFrame_Simulator typed;
#ifdef Q_OS_WIN
    EXPECT_FALSE(typed.ComboPort->isEditable());
#else
    typed.ComboPort->addItem(QStringLiteral("ttyS0"));
    typed.ComboPort->setCurrentIndex(-1);
    typed.ComboPort->setEditText(QStringLiteral("/tmp/talven-link"));
    typed.Init();
    EXPECT_EQ(typed.ComboPort->currentText(), QStringLiteral("/tmp/talven-link"));
#endif
}

TEST_F(PanelView, BringsTheAddressIntoRangeAndHandsItToTheModule) {
    // The spin box's inner editor; setting its text stands for typing, without the value being
    // committed.
    QLineEdit* edit = panel.SpinAddress->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Too small, empty or a bare sign gives 1; too large gives 16777215. The last entry does not
    // fit even in 64 bits and must still end at the upper limit rather than wrap or count as
    // unreadable.
    const std::pair<QString, int> typed[] = {
        {QStringLiteral("42"), 42}, {QStringLiteral("0"), 1},      {QStringLiteral("99999999"), 16777215},
        {QStringLiteral(""), 1},    {QStringLiteral("-5"), 1},     {QStringLiteral("16777215"), 16777215},
        {QStringLiteral("-"), 1},   {QStringLiteral("00077"), 77}, {QStringLiteral("123456789012345678901"), 16777215},
    };
    for (const auto& [text, address] : typed) {
        SCOPED_TRACE(text.toStdString());
        edit->setText(text);
        EXPECT_EQ(panel.Address(), static_cast<std::uint32_t>(address)); // counts already while typing
        // The address reaches the module's state through the event loop, hence the wait. The value
        // is captured by a copy of its own because C++17 does not let a lambda capture a
        // structured binding by name.
        ASSERT_TRUE(PumpUntil(
            [&, wanted = address] { return bench.ModuleState(0).address == static_cast<std::uint32_t>(wanted); },
            2000));
        panel.SpinAddress->interpretText(); // what leaving the field does
        EXPECT_EQ(panel.SpinAddress->value(), address);
    }
    // Values set by code are held to the range as well: 0 becomes 1 and 20000000 becomes 16777215.
    panel.SpinAddress->setValue(0);
    EXPECT_EQ(panel.SpinAddress->value(), 1);
    panel.SpinAddress->setValue(20000000);
    EXPECT_EQ(panel.SpinAddress->value(), 16777215);
}

} // namespace
