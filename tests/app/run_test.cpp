#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"
#include "app/window_control.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "platform/error_guard.h"
#include "tests/support/event_pump.h"
#include "tests/support/held_wait.h"
#include "tests/support/master_end.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

namespace {

constexpr std::size_t kShortReply = frame::kShortReplySize;
constexpr std::size_t kFullReply = frame::kFullReplySize;
const ByteString kNoEvent(10, '\0');

// Gives the bare request, which the tests expect to be answered with a short reply. To ask for a
// full reply they put one zero byte in front of it; the address, status and time may stay the
// same.
ByteString Request(std::uint32_t address, std::uint8_t status, std::uint32_t device_time) {
    return BuildRequest(address, status, device_time);
}

// Needs a full reply: a short or empty one has no data block to cut out.
ByteString DataBlock(const ByteString& reply) {
    return reply.substr(frame::kDataOffset, data_block::kSize);
}

// Comparing as hex text keeps a failed check readable, since replies contain zero and unprintable
// bytes.
QString Hex(const ByteString& bytes) {
    return QString::fromStdString(BinToHex(bytes));
}

// The path must already be in the list. For an unknown one findText gives -1, which clears the
// choice, so tests of a missing port type it with setEditText instead.
void ChoosePort(TFrame_Simulator& module, const std::string& path) {
    module.ComboPort->setCurrentIndex(module.ComboPort->findText(QString::fromStdString(path)));
}

// Module 1 talks on line_1 and module 2 on line_2, while the bench counts from zero:
// ModuleState(0) is module 1.
class TRunningWindowTest : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        // The slave paths are registered before the window opens, so that ChoosePort can find them
        // in the lists.
        SetExtraPorts({QString::fromStdString(line_1.SlavePath()), QString::fromStdString(line_2.SlavePath())});
        Open();
        ChoosePort(*form->Widgets().Frame_Simulator_1, line_1.SlavePath());
        ChoosePort(*form->Widgets().Frame_Simulator_2, line_2.SlavePath());
    }

    TPtyPair line_1;
    TPtyPair line_2;
};

} // namespace

// "pty" typed into the port lists: each module makes a pseudo-terminal of its own at Start, and its master answers
// there.
TEST_F(TWindowTest, TypedPtyEntriesStartModulesOnPseudoTerminalsOfTheirOwn) {
    TFormSimulator& w = Open();
    w.Widgets().Frame_Simulator_1->ComboPort->setEditText(QStringLiteral("pty"));
    w.Widgets().Frame_Simulator_2->ComboPort->setEditText(QStringLiteral("pty"));
    w.Widgets().BtnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return w.Bench().Running(); }, 3000)) << errors.join('\n').toStdString();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QString path_1 = w.Bench().ModuleState(0).master_path;
    const QString path_2 = w.Bench().ModuleState(1).master_path;
    ASSERT_TRUE(path_1.startsWith(QStringLiteral("/dev/pts/"))) << path_1.toStdString();
    EXPECT_NE(path_1, path_2);
    TMasterEnd master(path_1);
    master.Send(Request(1, 0x03, 0));
    EXPECT_EQ(Hex(master.AwaitBytes(kShortReply)), "01 00 00 19 02 93 91");
    w.Widgets().BtnStop->click();
}

TEST_F(TRunningWindowTest, BothModulesAnswerTheirMasterBetweenStartAndStop) {
    TFormSimulator& w = *form;
    w.Widgets().BtnStart->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(w.Widgets().BtnStart->isEnabled());
    EXPECT_TRUE(w.Widgets().BtnStop->isEnabled());

    line_1.Send(Request(1, 0x03, 0));
    EXPECT_EQ(Hex(line_1.AwaitBytes(kShortReply)), "01 00 00 19 02 93 91");
    line_2.Send(Request(2, 0x00, 0));
    // Module 2's short reply is built by hand: its address in three bytes, low byte first, two
    // fixed bytes, then the CRC over those five. That makes seven bytes, like the literal expected
    // from module 1 above.
    ByteString short_2 = IntToBin(2, 3) + "\x19\x02";
    AddCRC(short_2);
    EXPECT_EQ(Hex(line_2.AwaitBytes(kShortReply)), Hex(short_2));

    line_2.Send('\0' + Request(2, 0x01, 1000));
    const ByteString full = line_2.AwaitBytes(kFullReply);
    ASSERT_EQ(full.size(), kFullReply);
    EXPECT_TRUE(CheckCRC(full));
    // The measurement bytes sent must be the very ones the bench holds as the module's prefix.
    EXPECT_EQ(Hex(DataBlock(full).substr(data_block::kActivePower, data_block::kMeasurementSize)),
              Hex(w.Bench().ModuleState(1).prefix));

    w.Widgets().BtnStop->click();
    EXPECT_TRUE(w.Widgets().BtnStart->isEnabled());
    EXPECT_FALSE(w.Widgets().BtnStop->isEnabled());
    line_1.Send(Request(1, 0x03, 0));
    // Silence is the expected result, so the wait is cut short instead of running to the default
    // limit.
    EXPECT_EQ(line_1.AwaitBytes(kShortReply, 300), "");
}

TEST_F(TRunningWindowTest, ApplyWhileRunningChangesTheNextFullReply) {
    TFormSimulator& w = *form;
    w.Widgets().BtnStart->click();
    line_1.Send('\0' + Request(1, 0x00, 0));
    const ByteString before = DataBlock(line_1.AwaitBytes(kFullReply));
    w.Widgets().GridU->SetCell(1, 1, "20000");
    w.Widgets().BtnSet->click();
    line_1.Send('\0' + Request(1, 0x00, 0));
    const ByteString after = DataBlock(line_1.AwaitBytes(kFullReply));
    // Two checks are needed: the reply must differ from the earlier one, and it must match what
    // the bench holds now. Either alone would miss a stale or a wrong update.
    EXPECT_NE(Hex(before.substr(data_block::kActivePower, data_block::kMeasurementSize)),
              Hex(after.substr(data_block::kActivePower, data_block::kMeasurementSize)));
    EXPECT_EQ(Hex(after.substr(data_block::kActivePower, data_block::kMeasurementSize)),
              Hex(w.Bench().ModuleState(0).prefix));
    EXPECT_TRUE(w.Widgets().BtnStop->isEnabled()); // the modules went on running
}

TEST_F(TRunningWindowTest, EventButtonFollowsRunStateAndInputs) {
    TFormSimulator& w = *form;
    w.Widgets().EditSagSwell->setText("50");
    w.Widgets().EditExtremum->setText("110");
    EXPECT_FALSE(w.Widgets().BtnSagSwell->isEnabled()); // not running
    w.Widgets().BtnStart->click();
    EXPECT_TRUE(w.Widgets().BtnSagSwell->isEnabled());
    struct TCase {
        const char* duration;
        const char* extremum;
        bool enabled;
    };
    // An empty field or a zero duration disables the button, but a zero extremum does not. 70000
    // and 65536 show that values above 65535 still enable it, while 99999999999, too large for 32
    // bits, does not.
    for (const TCase& c : {TCase{"", "110", false}, TCase{"0", "110", false}, TCase{"1", "", false},
                           TCase{"1", "0", true}, TCase{"70000", "65536", true}, TCase{"99999999999", "1", false}}) {
        w.Widgets().EditSagSwell->setText(c.duration);
        w.Widgets().EditExtremum->setText(c.extremum);
        EXPECT_EQ(w.Widgets().BtnSagSwell->isEnabled(), c.enabled) << c.duration << " / " << c.extremum;
    }
    w.Widgets().BtnStop->click();
    EXPECT_FALSE(w.Widgets().BtnSagSwell->isEnabled());
}

TEST_F(TRunningWindowTest, SagOnAbReachesTheMasterOnceInAFullReplyWithATime) {
    TFormSimulator& w = *form;
    w.Widgets().BtnStart->click();
    w.Widgets().ComboSagSwell->setCurrentIndex(1); // "Провал"
    w.Widgets().ComboPhase->setCurrentIndex(0);    // "AB"
    w.Widgets().EditSagSwell->setText("50");
    w.Widgets().EditExtremum->setText("110");
    w.Widgets().BtnSagSwell->click();
    // Each number takes two bytes, low byte first: 50 is 32 00 and 110 is 6E 00. The event goes to
    // module 1 alone, so module 2's suffix stays empty.
    EXPECT_EQ(Hex(w.Bench().ModuleState(0).suffix), "11 00 32 00 6E 00");
    EXPECT_TRUE(w.Bench().ModuleState(1).suffix.empty());

    line_1.Send('\0' + Request(1, 0x02, 86400));
    const ByteString first = DataBlock(line_1.AwaitBytes(kFullReply));
    // The time of the request comes back ahead of the event: 86400 is 0x15180, hence 80 51 01 00.
    // The next request, with 86401, gets ten zero bytes, so neither the event nor a time is
    // repeated once delivered.
    EXPECT_EQ(Hex(first.substr(data_block::kRequestTime)), "80 51 01 00 11 00 32 00 6E 00");
    line_1.Send('\0' + Request(1, 0x02, 86401));
    const ByteString second = DataBlock(line_1.AwaitBytes(kFullReply));
    EXPECT_EQ(Hex(second.substr(data_block::kRequestTime)), Hex(kNoEvent));

    // "Перенапряжение" on "BC" goes to module 2, and an Apply cancels it.
    w.Widgets().ComboSagSwell->setCurrentIndex(2);
    // The duration and extremum fields still hold 50 and 110, so only the leading byte differs
    // from the first event: 22 in place of 11.
    w.Widgets().ComboPhase->setCurrentIndex(1);
    w.Widgets().BtnSagSwell->click();
    EXPECT_EQ(Hex(w.Bench().ModuleState(1).suffix), "22 00 32 00 6E 00");
    w.Widgets().BtnSet->click();
    EXPECT_TRUE(w.Bench().ModuleState(1).suffix.empty());
}

TEST_F(TRunningWindowTest, StartWithAMissingPortLeavesBothModulesClosed) {
    TFormSimulator& w = *form;
    const QString missing = "/dev/talven-no-such-port";
    w.Widgets().Frame_Simulator_2->ComboPort->setEditText(missing);
    w.Widgets().BtnStart->click();
    // Module 2 waits out the reopen of its port on its own thread; the window goes on and shows the error after.
    ASSERT_TRUE(PumpUntil([&] { return !errors.isEmpty(); }, 5000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(missing)) << errors[0].toStdString();
    EXPECT_TRUE(w.Widgets().BtnStart->isEnabled());
    EXPECT_FALSE(w.Widgets().BtnStop->isEnabled());
    line_1.Send(Request(1, 0x00, 0));
    EXPECT_EQ(line_1.AwaitBytes(kShortReply, 300), ""); // module 1 was closed again

    ChoosePort(*w.Widgets().Frame_Simulator_2, line_2.SlavePath());
    w.Widgets().BtnStart->click(); // and a second Start tries both afresh
    EXPECT_EQ(errors.size(), 1);
    line_1.Send(Request(1, 0x00, 0));
    EXPECT_EQ(Hex(line_1.AwaitBytes(kShortReply)), "01 00 00 19 02 93 91");
    line_2.Send(Request(2, 0x00, 0));
    EXPECT_EQ(line_2.AwaitBytes(kShortReply).size(), kShortReply);
}

TEST_F(TWindowTest, AnErrorIsShownInAStandardBoxTitledWithTheWindow) {
    TFormSimulator& w = Open();
    // With no sink set, the error goes to a message box instead of the errors list.
    SetErrorSink({});
    for (int row = 1; row <= 3; ++row) {
        w.Widgets().GridR->SetCell(1, row, "0");
    }
    QString title, text;
    // Must be queued before the click, because the modal box blocks inside click() until it is
    // closed. The timer fires in the box's own event loop, reads it and accepts it. If no box is
    // up, both strings stay empty and the checks fail.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    w.Widgets().BtnSet->click();
    EXPECT_EQ(title, QStringLiteral("Имитатор Тальвен"));
    EXPECT_EQ(text, QStringLiteral("Division by zero"));
}

namespace {

// Module 2's port is missing and its reopen wait is held: the window's thread keeps answering meanwhile.
TEST_F(TRunningWindowTest, TheWindowAnswersWhileAModuleWaitsOutTheReopenOfItsPort) {
    TFormSimulator& w = *form;
    THeldWait held;
    // Installed before Start, so that module 2's thread stops in this wait and stays there until
    // Release. The busy state then lasts as long as the test needs, without relying on timing.
    w.Bench().SetRetryWait(1, held.Wait());
    w.Widgets().Frame_Simulator_2->ComboPort->setEditText(QStringLiteral("/dev/talven-no-such-port"));
    TWindowControl control(w);

    QElapsedTimer timer;
    timer.start();
    w.Widgets().BtnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return held.Entered(); }, 3000));
    EXPECT_LT(timer.elapsed(), 500);

    // Restarted so that the limit of 500 ms covers all the calls made while module 2 is held, from
    // the state query to the second click.
    timer.restart();
    const TResult<TModuleState> busy = w.Bench().FreshModuleState(1);
    ASSERT_FALSE(busy.Ok());
    EXPECT_EQ(busy.Error().kind, TErrorKind::Busy);
    EXPECT_EQ(busy.Error().text, "Module 2 is busy reopening its port.");
    const TBenchView view = control.View();
    // Halfway through a start, module 1 is already open, yet the bench does not count as running
    // until module 2 is open too.
    EXPECT_TRUE(view.modules[0].open);
    EXPECT_FALSE(view.modules[1].open);
    EXPECT_FALSE(view.running);
    const TResult<void> stop = control.Stop();
    ASSERT_FALSE(stop.Ok());
    EXPECT_EQ(stop.Error().text, "Module 2 is busy reopening its port.");
    w.Widgets().BtnStart->click(); // a second click while the first Start waits asks for nothing
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_TRUE(errors.isEmpty());
    held.Release();

    ASSERT_TRUE(PumpUntil([&] { return !errors.isEmpty(); }, 5000));
    // Leaves time for a second error to turn up. Exactly one afterwards shows that the extra click
    // did not queue another start.
    PumpFor(100);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String("/dev/talven-no-such-port"))) << errors[0].toStdString();
    EXPECT_TRUE(w.Widgets().BtnStart->isEnabled());
    EXPECT_FALSE(w.Widgets().BtnStop->isEnabled());
    // Module 1 had opened, so the failure of module 2 has to close it again.
    EXPECT_FALSE(w.Bench().ModuleState(0).open);
}

} // namespace
