#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/panel/frame_simulator.h"
#include "window_fixture.h"

namespace {

// Both names mix upper and lower case, so changing the case of a stored path really makes it
// differ from the listed one.
const QString kPortA = "/tmp/talven-test/PortA";
const QString kPortB = "/tmp/talven-test/PortB";

} // namespace

TEST_F(TWindowTest, StoredMethodOneOpensOnTheCurrentMethod) {
    WriteSettings({{"Method", 1}});
    TFormSimulator& w = Open();
    EXPECT_EQ(w.Widgets().PageParam->currentIndex(), 1);
    EXPECT_EQ(w.Widgets().PageParam->tabText(1), QStringLiteral("Метод токов"));
    EXPECT_EQ(CellText(w, 0, 0), "173205");
}

// The port list with SIMULATOR_TALVEN_PORTS's paths in it; Windows lists only the ports of its device table.
#ifndef Q_OS_WIN
TEST_F(TWindowTest, RestoresPortsAndClampsAddresses) {
    SetExtraPorts({kPortA, kPortB});
    struct TCase {
        const char* name;
        QVariant port_1, port_2, address_1, address_2, method;
        QString expected_port_1, expected_port_2;
        int expected_address_1, expected_address_2, expected_page;
    };
    const TCase cases[] = {
        {"letter case ignored", kPortB.toUpper(), kPortA.toLower(), 5, 6, 0, kPortB, kPortA, 5, 6, 0},
        {"addresses clamped", kPortA, kPortB, 0, 20000000, 1, kPortA, kPortB, 1, 16777215, 1},
        {"port no longer listed", "/tmp/talven-test/gone", kPortB, 1, 2, 0, QString(), kPortB, 1, 2, 0},
        {"values of the wrong kind", kPortB, kPortB, "abc", "7x", "one", kPortB, kPortB, 1, 2, 0},
        {"method out of range", kPortA, kPortA, 3, 4, 7, kPortA, kPortA, 3, 4, 0},
        {"pseudo-terminals of the bench's own", "pty", "pty:/tmp/talven-test/master2", 1, 2, 0, "pty",
         "pty:/tmp/talven-test/master2", 1, 2, 0},
        {"lines over the network", "listen:0", "rfc2217:192.0.2.7:4001", 1, 2, 0, "listen:0", "rfc2217:192.0.2.7:4001",
         1, 2, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings({{"Port_1", c.port_1},
                       {"Port_2", c.port_2},
                       {"Address_1", c.address_1},
                       {"Address_2", c.address_2},
                       {"Method", c.method}});
        TFormSimulator& w = Open();
        const int listed = w.Widgets().Frame_Simulator_1->ComboPort->findText(c.expected_port_1);
        // A port that is no longer listed leaves no choice, and the panel then takes the first entry.
        EXPECT_EQ(w.Widgets().Frame_Simulator_1->ComboPort->currentIndex(), c.expected_port_1.isEmpty() ? 0 : listed);
        EXPECT_EQ(w.Widgets().Frame_Simulator_2->ComboPort->currentText(), c.expected_port_2);
        EXPECT_EQ(w.Widgets().Frame_Simulator_1->SpinAddress->value(), c.expected_address_1);
        EXPECT_EQ(w.Widgets().Frame_Simulator_2->SpinAddress->value(), c.expected_address_2);
        EXPECT_EQ(w.Widgets().PageParam->currentIndex(), c.expected_page);
        EXPECT_TRUE(errors.isEmpty());
        Close();
    }
}

TEST_F(TWindowTest, ExitWritesEveryChosenPortAddressesAndMethod) {
    SetExtraPorts({kPortA, kPortB});
    TFormSimulator& w = Open();
    const int index_a = w.Widgets().Frame_Simulator_1->ComboPort->findText(kPortA);
    const int index_b = w.Widgets().Frame_Simulator_2->ComboPort->findText(kPortB);
    w.Widgets().Frame_Simulator_1->ComboPort->setCurrentIndex(0); // the first entry is remembered too
    w.Widgets().Frame_Simulator_2->ComboPort->setCurrentIndex(index_b);
    w.Widgets().Frame_Simulator_1->SpinAddress->setValue(77);
    w.Widgets().Frame_Simulator_2->SpinAddress->setValue(16777215);
    w.Widgets().PageParam->setCurrentIndex(1);
    // Entry 0 depends on the ports of the machine, so its text is taken from the list, and before
    // Close, while the widgets still exist.
    const QString first = w.Widgets().Frame_Simulator_1->ComboPort->itemText(0);
    // Proves that the extra ports were listed. Without them, entry 0 could not be told from an
    // empty choice.
    ASSERT_GE(index_a, 0);
    Close();

    const auto stored = ReadSettingsFile();
    EXPECT_EQ(stored.at("Port_1"), first);
    EXPECT_EQ(stored.at("Port_2"), kPortB);
    EXPECT_EQ(stored.at("Address_1"), "77");
    EXPECT_EQ(stored.at("Address_2"), "16777215");
    EXPECT_EQ(stored.at("Method"), "1");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TWindowTest, TypedDevicePathIsSavedAndComesBackWhenItExists) {
    QTemporaryDir dir;
    const QString device = QDir(dir.path()).filePath("ttyVirtual0");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TFormSimulator& w = Open();
    w.Widgets().Frame_Simulator_1->ComboPort->setEditText(device);
    Close();
    EXPECT_EQ(ReadSettingsFile().at("Port_1"), device);

    TFormSimulator& again = Open();
    EXPECT_EQ(again.Widgets().Frame_Simulator_1->ComboPort->currentText(), device);
}
#endif

// A store file spoilt or in a folder's place; Windows keeps the store in the registry, where neither can be.
#ifndef Q_OS_WIN
TEST_F(TWindowTest, GarbageOrUnreadableStoreStartsWithDefaults) {
    QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
    QFile garbage(SettingsFile());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x00\xff[General\nAddress_1=\"\\x\n==\n[[[\nMethod\x01=1\n", 40);
    garbage.close();
    {
        TFormSimulator& w = Open();
        EXPECT_EQ(w.Widgets().Frame_Simulator_1->SpinAddress->value(), 1);
        EXPECT_EQ(w.Widgets().Frame_Simulator_2->SpinAddress->value(), 2);
        EXPECT_EQ(w.Widgets().PageParam->currentIndex(), 0);
        EXPECT_EQ(CellText(w, 0, 0), "173310");
        Close();
    }
    RemoveSettings();
    QDir().mkpath(SettingsFile()); // a folder where the file should be: neither readable nor writable
    TFormSimulator& w = Open();
    EXPECT_EQ(w.Widgets().Frame_Simulator_2->SpinAddress->value(), 2);
    EXPECT_TRUE(errors.isEmpty());
    Close(); // the refused save is reported, and the window still goes
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Simulator_Talven.conf")) << errors[0].toStdString();
}
#endif
