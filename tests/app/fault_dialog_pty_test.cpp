/*
 * Runs the window's two modules on pseudo-terminal pairs: the window opens the slave ends as its
 * ports, and the test writes requests to the other end and reads the replies. It then waits for
 * the fault window's counter to catch up with the replies sent.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/faults/fault_dialog.h"
#include "app/panel/frame_simulator.h"
#include "module/frame_layout.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

// A rule added in module 2's fault window acts on module 2's line, and the window counts what it injected by the
// kind's operator name.
TEST_F(TWindowTest, FaultWindowCountsTheFaultsInjectedOnItsModule) {
    TPtyPair line_1, line_2;
    // The slave paths must be known before Open, because the port is chosen below by finding its
    // text in the combo box.
    SetExtraPorts({QString::fromStdString(line_1.SlavePath()), QString::fromStdString(line_2.SlavePath())});
    TFormSimulator& w = Open();
    for (auto [panel, line] :
         {std::pair{w.Widgets().Frame_Simulator_1, &line_1}, std::pair{w.Widgets().Frame_Simulator_2, &line_2}}) {
        panel->ComboPort->setCurrentIndex(panel->ComboPort->findText(QString::fromStdString(line->SlavePath())));
    }
    w.Widgets().BtnStart->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    TFaultDialog* dialog = OpenFaultDialog(w, w.Bench(), 1);
    const TFaultDialogControls& c = dialog->Controls();
    c.kind->setCurrentIndex(static_cast<int>(TFaultKind::Crc));
    c.selector->setCurrentIndex(static_cast<int>(TFaultSelector::Every));
    c.count->setValue(1);
    c.add->click();
    ASSERT_EQ(w.Bench().Faults(1).rules.size(), 1u);

    // The rule hits each reply, so three requests make three faults. A wrong CRC leaves the length
    // of a reply unchanged, so the wait for kShortReplySize bytes still succeeds.
    for (unsigned char status = 0; status < 3; ++status) {
        line_2.Send(BuildRequest(2, status, 0));
        ASSERT_EQ(line_2.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);
    }
    const QString expected = QStringLiteral("Внесено неисправностей: 3 (Неверная CRC — 3)");
    // The count may reach the window after the reply is on the line, hence the wait. More text
    // follows the count, so just the beginning is compared.
    EXPECT_TRUE(PumpUntil([&] { return c.injected->text().startsWith(expected); }, 3000))
        << c.injected->text().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}
