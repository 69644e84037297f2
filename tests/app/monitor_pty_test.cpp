/*
 * Plays a master on pseudo-terminal lines against the whole application: requests go in as raw
 * bytes, and the test reads back what the exchange page and the energy page make of them. The
 * order of calls matters, since the ports must be known before the window opens, and chosen before
 * Start. Expected pulse figures come from the bench's own counters, because their number depends
 * on how long the run took.
 */
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include "app/monitor/energy_page.h"
#include "app/monitor/exchange_page.h"
#include "app/monitor/exchange_table.h"
#include "app/monitor/monitor_window.h"
#include "app/panel/frame_simulator.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Reads the display texts through the model, so cells scrolled out of sight are included and the
// list's index equals the column number.
QStringList RowTexts(const QTableView& view, int row) {
    QStringList cells;
    for (int column = 0; column < view.model()->columnCount(); ++column) {
        cells << view.model()->index(row, column).data().toString();
    }
    return cells;
}

} // namespace

// A scripted exchange on module 1's line: a short reply, a full reply that carries an event, and a damaged request
// that gets none. The exchange page shows one row for each and the module's counters.
TEST_F(TWindowTest, ExchangePageShowsEachExchangeDecodedAndTheCounters) {
    TPtyPair line_1, line_2;
    // Announced before Open so that the port combos can list the two paths; findText would
    // otherwise give -1 and the panel would have no port selected.
    SetExtraPorts({QString::fromStdString(line_1.SlavePath()), QString::fromStdString(line_2.SlavePath())});
    TFormSimulator& w = Open();
    for (auto [panel, line] :
         {std::pair{w.Widgets().Frame_Simulator_1, &line_1}, std::pair{w.Widgets().Frame_Simulator_2, &line_2}}) {
        panel->ComboPort->setCurrentIndex(panel->ComboPort->findText(QString::fromStdString(line->SlavePath())));
    }
    w.Monitor()->Open();
    w.Widgets().BtnStart->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    line_1.Send(BuildRequest(1, 0x01, 0));
    // Each reply is awaited before the next request is sent, which keeps the exchanges apart and
    // fixes the order of the rows. The size is asserted because a missing reply would make all
    // later rows meaningless.
    ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);
    w.Widgets().ComboSagSwell->setCurrentIndex(0); // "Отключение"
    w.Widgets().EditSagSwell->setText("25");
    w.Widgets().EditExtremum->setText("0");
    w.Widgets().BtnSagSwell->click();
    PumpFor(1000); // about 12 active and 7 reactive pulses
    // The last argument is a time in seconds: 0 in the first request shows as 01.01.2000 00:00:00,
    // and 86400, one day, as 02.01.2000 00:00:00.
    line_1.Send(BuildFullRequest(1, 0x02, 86400));
    ASSERT_EQ(line_1.AwaitBytes(frame::kFullReplySize).size(), frame::kFullReplySize);
    ByteString damaged = BuildRequest(1, 0x03, 0);
    // One bit is flipped after the request was built with its checksum, so the two no longer agree
    // and the module stays silent.
    damaged[7] ^= 0x10;
    line_1.Send(damaged);

    TExchangePage* page = w.Monitor()->Exchange();
    QTableView* view = page->Table(0);
    // The damaged request brings no bytes to wait for, so the third row is the sign that it was
    // handled.
    ASSERT_TRUE(PumpUntil([&] { return view->model()->rowCount() == 3; }, 3000));

    const QStringList short_row = RowTexts(*view, 0);
    // Columns 1 to 4 hold GPS, RTC, device time and the kind of reply. Request flag 0x01 shows as
    // GPS "да", and 0x02 in the full request as RTC "да".
    EXPECT_EQ(short_row.mid(1, 4), (QStringList{"да", "нет", "01.01.2000 00:00:00", "короткий"}));
    EXPECT_EQ(short_row[TExchangeTable::kP], "");

    const QStringList full_row = RowTexts(*view, 1);
    EXPECT_EQ(full_row.mid(1, 4), (QStringList{"нет", "да", "02.01.2000 00:00:00", "полный"}));
    EXPECT_EQ(full_row.mid(TExchangeTable::kP, 5), (QStringList{"86655.1", "50030.4", "10000", "10.0061", "50.00"}));
    // 1748 / 20972 of a turn is 0.08335 × 360 = 30.006 degrees, shown as 30.01.
    EXPECT_EQ(full_row[TExchangeTable::kVoltageAngle], "30.01") << "1748 ticks of 20972";
    EXPECT_EQ(full_row[TExchangeTable::kCurrentAngle], "0.00");
    EXPECT_EQ(full_row[TExchangeTable::kEvent], "Отключение AB, 25 пер., 0 В, 02.01.2000 00:00:00");

    const QStringList ignored_row = RowTexts(*view, 2);
    EXPECT_EQ(ignored_row[TExchangeTable::kReply], "нет ответа");
    EXPECT_TRUE(ignored_row[TExchangeTable::kEvent].startsWith("CRC ")) << ignored_row.join('|').toStdString();

    // The 37 bytes received include the damaged request; the 50 sent are the two replies alone.
    EXPECT_EQ(page->Counters(0)->text().toStdString(),
              ("Ответов: короткие 1, полные 1, с событием 1; break: 0; байт принято 37, передано 50; "
               "импульсы A " +
               QString::number(w.Bench().ModuleState(0).counters.active_pulses) + ", R " +
               QString::number(w.Bench().ModuleState(0).counters.reactive_pulses) +
               "; не записано ответов: 0.\n"
               "Без ответа: чужой адрес 0, код функции 0, байт длины 0, CRC 1, несколько запросов 0, "
               "тайм-аут 0.")
                  .toStdString());
    EXPECT_EQ(page->Table(1)->model()->rowCount(), 0);

    // The energy page: module 1's pulses are those its counters give, the total adds module 2's (none yet), and
    // an Apply with another constant starts a second line of the history.
    TEnergyPage* energy = w.Monitor()->Energy();
    // A copy, so that the cells below are all compared with one reading.
    const TModuleCounters counters = w.Bench().ModuleState(0).counters;
    ASSERT_GE(counters.active_pulses, 10);
    const auto cell = [energy](int row, int column) { return energy->Totals()->item(row, column)->text(); };
    EXPECT_EQ(cell(TEnergyPage::kModule1, TEnergyPage::kActivePulses), QString::number(counters.active_pulses));
    EXPECT_EQ(cell(TEnergyPage::kBoth, TEnergyPage::kReactivePulses), QString::number(counters.reactive_pulses));
    // The constant in force is 500 pulses per kWh: 12 pulses would show as 12 / 500 = 0.024000.
    EXPECT_EQ(cell(TEnergyPage::kModule1, TEnergyPage::kKwh), QString::number(counters.active_pulses / 500.0, 'f', 6));
    w.Widgets().EditConst->setText("1000");
    w.Widgets().BtnSet->click();
    // Brings the page up to date at once instead of waiting for its own refresh.
    w.Monitor()->RefreshNow();
    ASSERT_EQ(energy->History()->rowCount(), 2);
    EXPECT_EQ(energy->History()->item(1, 1)->text(), "1000");
    w.Widgets().BtnStop->click();
}
