/*
 * Runs the window over pseudo-terminals to check that a serial device which disappears costs one
 * error and closes its own module, while the other module keeps answering. The device name is a
 * symbolic link, so the same name can lead to a second terminal after Stop, and Start must then
 * work again.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/panel/frame_simulator.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

namespace {

ByteString ShortRequest(std::uint32_t address) {
    return BuildRequest(address, 0x00, 0);
}

// Points a stable device name at a pseudo-terminal, as udev points /dev/serial/by-id at an adapter.
void PointLink(const QString& link, const std::string& target) {
    // QFile::link does not replace an existing name, so the old link has to go first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QString::fromStdString(target), link));
}

} // namespace

TEST_F(TWindowTest, VanishingDeviceIsReportedOnceAndStartWorksWhenItIsBack) {
    QTemporaryDir dir;
    const QString device = QDir(dir.path()).filePath("ttyTalvenAdapter");
    // Held by pointer so that the terminal can be destroyed in the middle of the test.
    auto adapter = std::make_unique<TPtyPair>();
    TPtyPair line_2;
    PointLink(device, adapter->SlavePath());
    SetExtraPorts({device, QString::fromStdString(line_2.SlavePath())});
    TFormSimulator& w = Open();
    w.Widgets().Frame_Simulator_1->ComboPort->setCurrentIndex(
        w.Widgets().Frame_Simulator_1->ComboPort->findText(device));
    w.Widgets().Frame_Simulator_2->ComboPort->setCurrentIndex(
        w.Widgets().Frame_Simulator_2->ComboPort->findText(QString::fromStdString(line_2.SlavePath())));
    w.Widgets().BtnStart->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    adapter->Send(ShortRequest(1));
    ASSERT_EQ(adapter->AwaitBytes(7).size(), 7u);

    adapter.reset(); // unplugged: both ends of the line go away
    QFile::remove(device);
    EXPECT_TRUE(PumpUntil([&] { return !errors.isEmpty(); }, 3000));
    // Another half second of events gives a repeated report time to arrive before the errors are
    // counted.
    PumpFor(500);
    EXPECT_FALSE(w.Bench().ModuleState(0).open); // closed, so nothing is left to spin on
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(device)) << errors[0].toStdString();

    // Module 2 is not affected.
    line_2.Send(ShortRequest(2));
    EXPECT_EQ(line_2.AwaitBytes(7).size(), 7u);

    w.Widgets().BtnStop->click();
    TPtyPair replugged;
    PointLink(device, replugged.SlavePath());
    w.Widgets().BtnStart->click();
    // Still the one error from the unplugging, so the second Start added none.
    EXPECT_EQ(errors.size(), 1);
    replugged.Send(ShortRequest(1));
    EXPECT_EQ(QString::fromStdString(BinToHex(replugged.AwaitBytes(7))), "01 00 00 19 02 93 91");
}
