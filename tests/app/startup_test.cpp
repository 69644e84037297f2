#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"
#include "app/window_control.h"
#include "module/frame_layout.h"
#include "window_fixture.h"

namespace {

// Column 0 of the results table, one caption for each row in row order. The index is the row
// number, so a row that moves in the table must move here too.
const char* const kCaptions[] = {"Активная мощность, Вт",
                                 "Реактивная мощность, Вар",
                                 "Полная мощность, ВА",
                                 "Линейное напряжение, В",
                                 "Ток, А",
                                 "Частота, Гц",
                                 "Cos(Ф)",
                                 "Tg(Ф)"};

// Collects the four value cells of a row. CellText skips the caption, so cell 0 here is table
// column 1: the total, followed by the three phases.
QStringList RowCells(const TFormSimulator& form, int row) {
    QStringList cells;
    for (int cell = 0; cell < 4; ++cell) {
        cells << CellText(form, row, cell);
    }
    return cells;
}

} // namespace

TEST_F(TWindowTest, FirstRunShowsDefaultsAndTheLoadMethodsResults) {
    // The fixture hands these paths over in an environment variable and not as an argument of the
    // form, so they are set before the window is built.
    SetExtraPorts({"/tmp/talven-test-port-a", "/tmp/talven-test-port-b"});
    TFormSimulator& w = Open();

    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Имитатор Тальвен"));
    EXPECT_EQ(w.size(), QSize(687, 715));
    EXPECT_EQ(w.Widgets().PageParam->currentIndex(), 0);
    EXPECT_EQ(w.Widgets().Frame_Simulator_1->SpinAddress->value(), 1);
    EXPECT_EQ(w.Widgets().Frame_Simulator_2->SpinAddress->value(), 2);
    EXPECT_EQ(w.Widgets().Frame_Simulator_1->ComboPort->currentIndex(), 0);
    EXPECT_EQ(w.Widgets().Frame_Simulator_2->ComboPort->currentIndex(), 0);
    EXPECT_TRUE(w.Widgets().BtnStart->isEnabled());
    EXPECT_TRUE(w.Widgets().BtnSet->isEnabled());
    EXPECT_FALSE(w.Widgets().BtnStop->isEnabled());
    EXPECT_FALSE(w.Widgets().BtnSagSwell->isEnabled());

    // An assertion and not an expectation, because the loop dereferences item(row, 0), which is
    // null for a row that does not exist.
    ASSERT_EQ(w.Widgets().ListElectro->rowCount(), 8);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(w.Widgets().ListElectro->item(row, 0)->text(), QString::fromUtf8(kCaptions[row])) << row;
    }

    // Fractions are compared with the separator of the default locale, so the expected texts hold
    // on a machine that writes a comma as well as on one that writes a point.
    const QString sep = QLocale().decimalPoint();
    // The numbers follow from 10000 V between phases and 577 ohm in each phase: the current is
    // 10000 / √3 / 577 = 10.006 A and the total power 10000² / 577 = 173310 W. The load is purely
    // resistive, so reactive power is 0 and the full power equals the active power.
    EXPECT_EQ(RowCells(w, 0), QStringList({"173310", "", "", ""}));
    EXPECT_EQ(RowCells(w, 1), QStringList({"0", "", "", ""}));
    EXPECT_EQ(RowCells(w, 2), QStringList({"173310", "", "", ""}));
    // Voltage and current are given by phase and leave the total empty; the other rows do the
    // opposite.
    EXPECT_EQ(RowCells(w, 3), QStringList({"", "10000", "10000", "10000"}));
    const QString current = "10" + sep + "006";
    EXPECT_EQ(RowCells(w, 4), QStringList({"", current, current, current}));
    EXPECT_EQ(RowCells(w, 5), QStringList({"50" + sep + "00", "", "", ""}));
    EXPECT_EQ(RowCells(w, 6), QStringList({"1" + sep + "000", "", "", ""}));
    EXPECT_EQ(RowCells(w, 7), QStringList({"0" + sep + "000", "", "", ""}));

    // Eleven lines of the method and two of each module's hand-over.
    const QStringList log = w.Widgets().MemoParam->toPlainText().split('\n');
    // 11 + 2 · 2 = 15 lines. Module 1 therefore begins at index 11 and module 2 at index 13, and
    // the assertion keeps both indexes in range.
    ASSERT_EQ(log.size(), 15);
    EXPECT_EQ(log[11], QStringLiteral("*** Фаза A"));
    EXPECT_EQ(log[13], QStringLiteral("*** Фаза C"));
    // Nobody has pressed a button yet, so segments of full size mean that opening the window
    // already computed once and handed the values to both modules.
    EXPECT_EQ(w.Bench().ModuleState(0).prefix.size(), data_block::kMeasurementSize);
    EXPECT_EQ(w.Bench().ModuleState(1).middlefix.size(), data_block::kPhaseSize);
}

TEST_F(TWindowTest, ApplyComputesByTheActivePageOnly) {
    TFormSimulator& w = Open();
    w.Widgets().PageParam->setCurrentIndex(1);
    EXPECT_EQ(CellText(w, 0, 0), "173310"); // switching the page computes nothing by itself
    w.Widgets().BtnSet->click();
    // The second page starts from currents of 10 A instead of impedances: √3 · 10000 · 10 =
    // 173205, against 173310 from the first page. The difference tells which method ran.
    EXPECT_EQ(CellText(w, 0, 0), "173205");
    EXPECT_EQ(CellText(w, 2, 0), "173205");
    const QStringList before = RowCells(w, 0);
    // A second press with the same inputs must give the same row and start the log afresh. Lines
    // added to the old log would push the count below past 11.
    w.Widgets().BtnSet->click();
    EXPECT_EQ(RowCells(w, 0), before);
    EXPECT_EQ(w.Widgets().MemoParam->toPlainText().split(QLatin1Char(0x0A)).size(), 7 + 4);
    // Row captions never change.
    EXPECT_EQ(w.Widgets().ListElectro->item(7, 0)->text(), QStringLiteral("Tg(Ф)"));
}

TEST_F(TWindowTest, FailedApplyShowsItsErrorAndLeavesTheModulesAsTheyWere) {
    TFormSimulator& w = Open();
    // Taken before anything is edited, as the reference for the comparison after the failed press.
    const ByteString prefix_1 = w.Bench().ModuleState(0).prefix;
    const ByteString middlefix_2 = w.Bench().ModuleState(1).middlefix;
    // The numbers are stored low byte first in two bytes each, 50 as 32 00 and 110 as 6E 00. With
    // the leading 11 00 this makes the 6 bytes of suffix that must still be there at the end.
    w.Bench().ArmEvent(TEventPhase::AB, TEventKind::Sag, 50, 110); // 11 00 32 00 6E 00
    for (int row = 1; row <= 3; ++row) {
        // Column 1 of rows 1 to 3 holds the impedances of the three phases. With all of them at
        // zero the load method divides by zero.
        w.Widgets().GridR->SetCell(1, row, "0");
    }
    w.Widgets().GridU->SetCell(1, 1, "20000"); // a change the modules must not see
    w.Widgets().BtnSet->click();

    EXPECT_EQ(errors, QStringList({"Division by zero"}));
    // The log keeps the lines written up to the failure, 4 instead of the 15 of a complete run, so
    // the user can see how far the method came.
    EXPECT_EQ(w.Widgets().MemoParam->toPlainText().split('\n').size(), 4);
    for (int row = 0; row < 8; ++row) {
        // The results of the previous run are wiped, so old numbers cannot be taken for the
        // outcome of the failed one. RowCells leaves out the captions, which stay.
        EXPECT_EQ(RowCells(w, row), QStringList({"", "", "", ""})) << row;
    }
    // Had the 20000 reached a module, these bytes would differ. The hand-over comes after the
    // whole computation, so a method that throws never gets to it.
    EXPECT_EQ(w.Bench().ModuleState(0).prefix, prefix_1);
    EXPECT_EQ(w.Bench().ModuleState(1).middlefix, middlefix_2);
    EXPECT_EQ(w.Bench().ModuleState(0).suffix.size(), 6u);
    EXPECT_TRUE(w.Widgets().BtnSet->isEnabled());
}

TEST_F(TWindowTest, ZeroFrequencyStopsInModuleOnesHandOver) {
    TFormSimulator& w = Open();
    const ByteString prefix_1 = w.Bench().ModuleState(0).prefix;
    // The two edits are the whole and the hundredths part of one frequency, so both must be zero
    // to make it 0.00 Hz.
    w.Widgets().EditF_1->setText("00");
    w.Widgets().EditF_2->setText("00");
    w.Widgets().BtnSet->click();
    EXPECT_EQ(errors, QStringList({"Floating point division by zero"}));
    const QStringList log = w.Widgets().MemoParam->toPlainText().split('\n');
    // The method itself finishes its 11 lines. The twelfth is the heading of module 1, and the
    // division fails right after it, before the module takes a new prefix.
    ASSERT_EQ(log.size(), 12);
    EXPECT_EQ(log.last(), QStringLiteral("*** Фаза A"));
    EXPECT_EQ(w.Bench().ModuleState(0).prefix, prefix_1);
}

TEST_F(TWindowTest, DigitOnlyEditsTakeDigitsUpToTheirLength) {
    TFormSimulator& w = Open();
    struct TCase {
        QLineEdit* edit;
        int max_length;
    };
    // 32767 is the default maximum length of QLineEdit, so the last two edits put no limit of
    // their own on the number of digits.
    for (const TCase& c :
         {TCase{w.Widgets().EditF_1, 2}, TCase{w.Widgets().EditF_2, 2}, TCase{w.Widgets().EditConst, 4},
          TCase{w.Widgets().EditSagSwell, 32767}, TCase{w.Widgets().EditExtremum, 32767}}) {
        EXPECT_EQ(c.edit->maxLength(), c.max_length);
        int position = 0;
        // validate takes its text and position by non-const reference, so the samples have to be
        // named variables. Invalid is the result that matters here: a line edit refuses such a
        // keystroke, whereas Intermediate would let it in.
        QString letters = "1a";
        EXPECT_EQ(c.edit->validator()->validate(letters, position), QValidator::Invalid);
        QString minus = "-1";
        EXPECT_EQ(c.edit->validator()->validate(minus, position), QValidator::Invalid);
        QString digits = "12";
        EXPECT_EQ(c.edit->validator()->validate(digits, position), QValidator::Acceptable);
    }
}

TEST_F(TWindowTest, HelpOpensTheFileOfTheStartUpDirectoryWhenItExists) {
    QTemporaryDir start_dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(start_dir.path());
    TFormSimulator& w = Open();
    QDir::setCurrent(previous);

    QStringList opened;
    SetHelpLauncher([&](const QString& path) {
        opened << path;
        return true;
    });
    w.Widgets().BtnHelp->click(); // no file there: nothing opens, nothing is shown
    EXPECT_TRUE(opened.isEmpty());
    QFile help(QDir(start_dir.path()).filePath("Simulator_Talven.html"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    w.Widgets().BtnHelp->click();
    SetHelpLauncher({});
    EXPECT_EQ(opened,
              QStringList({QDir::toNativeSeparators(QDir(start_dir.path()).filePath("Simulator_Talven.html"))}));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(w.Widgets().BtnHelp->toolTip(), QStringLiteral("Справка"));
}

TEST_F(TWindowTest, HelpTheSystemCannotOpenIsReportedWithItsPath) {
    QTemporaryDir start_dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(start_dir.path());
    TFormSimulator& w = Open();
    QDir::setCurrent(previous);
    const QString path = QDir::toNativeSeparators(QDir(start_dir.path()).filePath("Simulator_Talven.html"));
    QFile help(path);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();

    QStringList asked;
    SetHelpLauncher([&](const QString& file) {
        asked << file;
        return false; // no browser registered
    });
    w.Widgets().BtnHelp->click();
    SetHelpLauncher({});
    EXPECT_EQ(asked, QStringList({path}));
    EXPECT_EQ(errors, QStringList({QStringLiteral("Не удалось открыть справку: %1").arg(path)}));
}

TEST_F(TWindowTest, TheTitleNamesTheProfileAndTheScenarioStepAfterIt) {
    struct TCase {
        QString profile;
        std::string step;
        QString title;         // while the step shows
        QString title_at_rest; // once no step shows
    };
    for (const TCase& c : {
             TCase{"", "", "Имитатор Тальвен", "Имитатор Тальвен"},
             TCase{"", "шаг 2 из 5", "Имитатор Тальвен — шаг 2 из 5", "Имитатор Тальвен"},
             TCase{"bench_2", "", "Имитатор Тальвен — bench_2", "Имитатор Тальвен — bench_2"},
             TCase{"bench_2", "шаг 2 из 5", "Имитатор Тальвен — bench_2 — шаг 2 из 5", "Имитатор Тальвен — bench_2"},
         }) {
        TFormSimulator& w = Open();
        w.ShowProfile(c.profile);
        TWindowControl control(w);
        control.ShowStep(c.step);
        EXPECT_EQ(w.windowTitle(), c.title) << c.profile.toStdString() << " / " << c.step;
        control.ShowStep("");
        EXPECT_EQ(w.windowTitle(), c.title_at_rest) << c.profile.toStdString() << " / " << c.step;
        Close();
    }
}

// The port list with SIMULATOR_TALVEN_PORTS's paths in it; Windows lists only the ports of its device table.
#ifndef Q_OS_WIN
TEST_F(TWindowTest, EachPortEntryShowsTheFullDevicePathAsItsTooltip) {
    QTemporaryDir dir;
    const QString long_path = QDir(dir.path()).filePath("bench-rack-7/ttyUSB-module-converter-12");
    const QString restored = QDir(dir.path()).filePath("ttyVirtualSavedLongName0");
    QFile device(restored);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    SetExtraPorts({long_path, "ttyS3"});
    WriteSettings({{"Port_2", restored}});
    TFormSimulator& w = Open();

    for (QComboBox* combo : {w.Widgets().Frame_Simulator_1->ComboPort, w.Widgets().Frame_Simulator_2->ComboPort}) {
        const int named = combo->findText(long_path);
        const int bare = combo->findText("ttyS3");
        ASSERT_GE(named, 0);
        ASSERT_GE(bare, 0);
        EXPECT_EQ(combo->itemData(named, Qt::ToolTipRole).toString(), long_path);
        EXPECT_EQ(combo->itemData(bare, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS3"));
    }
    QComboBox* second = w.Widgets().Frame_Simulator_2->ComboPort;
    ASSERT_EQ(second->currentText(), restored) << "a saved path no list knows is added";
    EXPECT_EQ(second->itemData(second->currentIndex(), Qt::ToolTipRole).toString(), restored);
}
#endif

// An installed tree: PREFIX/bin/simulator_talven and PREFIX/share/simulator-talven/Simulator_Talven.html.
TEST(HelpFile, TheStartUpCopyWinsThenTheInstalledCopyBesideTheBinDirectory) {
    QTemporaryDir prefix;
    QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath("bin") && root.mkpath("share/simulator-talven") && root.mkpath("work"));
    const QString bin = root.filePath("bin");
    const QString start_up_copy = root.filePath("work/Simulator_Talven.html");
    const QString installed = root.filePath("share/simulator-talven/Simulator_Talven.html");

    EXPECT_EQ(ChooseHelpFile(start_up_copy, bin), start_up_copy); // neither exists: the start-up path, opens nothing
    QFile installed_file(installed);
    ASSERT_TRUE(installed_file.open(QIODevice::WriteOnly));
    installed_file.close();
    EXPECT_EQ(ChooseHelpFile(start_up_copy, bin), QDir::toNativeSeparators(installed));
    EXPECT_EQ(ChooseHelpFile(start_up_copy, root.filePath("bin/sub")), start_up_copy); // no share beside bin/sub
    QFile start_up_file(start_up_copy);
    ASSERT_TRUE(start_up_file.open(QIODevice::WriteOnly));
    start_up_file.close();
    EXPECT_EQ(ChooseHelpFile(start_up_copy, bin), start_up_copy);
}

TEST_F(TWindowTest, FocusMovesThroughTheBandsInOrder) {
    TFormSimulator& w = Open();
    const QList<QWidget*> expected = {w.Widgets().Frame_Simulator_1->ComboPort,
                                      w.Widgets().Frame_Simulator_1->SpinAddress,
                                      w.Widgets().Frame_Simulator_2->ComboPort,
                                      w.Widgets().Frame_Simulator_2->SpinAddress,
                                      w.Widgets().BtnHelp,
                                      w.Widgets().BtnStart,
                                      w.Widgets().BtnStop,
                                      w.Widgets().BtnSet,
                                      w.Widgets().MemoParam,
                                      w.Widgets().CheckPhPps,
                                      w.Widgets().ListElectro,
                                      w.Widgets().PageParam->tabBar(),
                                      w.Widgets().GridU,
                                      w.Widgets().GridR,
                                      w.Widgets().GridU_1,
                                      w.Widgets().GridI_1,
                                      w.Widgets().EditF_1,
                                      w.Widgets().EditF_2,
                                      w.Widgets().EditConst,
                                      w.Widgets().ComboSagSwell,
                                      w.Widgets().ComboPhase,
                                      w.Widgets().EditSagSwell,
                                      w.Widgets().EditExtremum,
                                      w.Widgets().BtnSagSwell};
    QList<QWidget*> seen;
    QWidget* widget = expected.first();
    // The focus chain is a ring that also holds labels, frames and inner widgets, so widgets
    // outside the expected list are passed over. The limit of 1000 steps ends the walk if an
    // expected widget is not in the ring; seen then stays short and the comparison fails instead
    // of looping forever.
    for (int step = 0; step < 1000 && seen.size() < expected.size(); ++step, widget = widget->nextInFocusChain()) {
        if (expected.contains(widget) && !seen.contains(widget)) {
            seen << widget;
        }
    }
    EXPECT_EQ(seen, expected);
}

// The parameter log is written line by line, so that the box shows the last lines of a computation: the module
// values an operator checks first.
TEST_F(TWindowTest, ParameterLogShowsItsLastLinesAfterApply) {
    TFormSimulator& w = Open();
    // The box needs a real layout before its scroll bar has a range, so the window is shown first.
    w.show();
    w.Widgets().BtnSet->click();
    QScrollBar* bar = w.Widgets().MemoParam->verticalScrollBar();
    // With a maximum of 0 the whole log would fit into the box, and the check that the bar stands
    // at its end would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    w.hide();
}
