// The window driven by its control interface: every change shows on screen as if the operator had made it, and an
// error goes back to the caller instead of into an error box.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "app/text_grid.h"
#include "app/window_control.h"
#include "control/control_server.h"
#include "tests/control/http_client.h"
#include "window_fixture.h"

namespace {

QByteArray Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Puts an HTTP server in front of the fixture's window, so that a test's request travels from
// client to server to TWindowControl, and the test then reads the widgets and the bench directly.
class TControlledWindowTest : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Open();
        control = std::make_unique<TWindowControl>(*form);
        server = std::make_unique<TControlServer>(*control);
        // Port 0 asks the system for a free port, so the test depends on no fixed number; the
        // client is given what Listen returns.
        client = std::make_unique<THttpClient>(server->Listen(QHostAddress::LocalHost, 0, QString()).Value());
    }
    void TearDown() override {
        // The reverse of the order of SetUp: the server was built on the control and the control
        // on the form, so each goes before what it was built on, and the form is left to the base
        // class.
        client.reset();
        server.reset();
        control.reset();
        TWindowTest::TearDown();
    }

    // An empty log gives a list of one empty string, not an empty list.
    QStringList ShownLog() const { return form->Widgets().MemoParam->toPlainText().split(QLatin1Char('\n')); }

    std::unique_ptr<TWindowControl> control;
    std::unique_ptr<TControlServer> server;
    std::unique_ptr<THttpClient> client;
};

TEST_F(TControlledWindowTest, ANetworkSetThroughTheInterfaceShowsInCellsTableAndLog) {
    TFormSimulator& w = *form;
    // Taken before the request, so that the comparison further down shows that the new values
    // reached the module and not just the widgets.
    const ByteString prefix_before = w.Bench().ModuleState(0).prefix;
    const THttpReply reply = client->Post(QStringLiteral("/api/v1/network"),
                                          Json({{"method", "current"},
                                                {"current", QJsonObject{{"i_a", 12.5}, {"angle_ia_uab", "-45"}}},
                                                {"frequency", 50.5},
                                                {"constant", 1000},
                                                {"no_phase_data", true}}));
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();

    EXPECT_EQ(w.Widgets().PageParam->currentIndex(), 1);
    EXPECT_EQ(w.Widgets().GridI_1->Cell(1, 0), QStringLiteral("12.5")); // a number, in the locale's form
    EXPECT_EQ(w.Widgets().GridI_1->Cell(1, 3), QStringLiteral("-45"));  // a text, exactly as typed
    // The frequency is shown in two edits, whole part and hundredths: 50.5 becomes 50 and 50.
    EXPECT_EQ(w.Widgets().EditF_1->text(), QStringLiteral("50"));
    EXPECT_EQ(w.Widgets().EditF_2->text(), QStringLiteral("50"));
    EXPECT_EQ(w.Widgets().EditConst->text(), QStringLiteral("1000"));
    EXPECT_TRUE(w.Widgets().CheckPhPps->isChecked());

    QStringList log;
    // The log in the reply serves as the expected text, which ties the window and the caller to
    // the same lines without spelling them out here.
    for (const QJsonValue line : reply.body.value(QStringLiteral("parameter_log")).toArray()) {
        log << line.toString();
    }
    EXPECT_EQ(ShownLog(), log);
    const QJsonArray results = reply.body.value(QStringLiteral("results")).toArray();
    for (int row = 0; row < w.Widgets().ListElectro->rowCount(); ++row) {
        for (int cell = 0; cell < 4; ++cell) {
            EXPECT_EQ(CellText(w, row, cell), results[row].toArray()[cell].toString()) << row << " " << cell;
        }
    }
    EXPECT_NE(w.Bench().ModuleState(0).prefix, prefix_before);
    EXPECT_EQ(w.Bench().ModuleState(0).middlefix, ByteString("\xFF\xFF\xFF\xFF")); // no phase data
    EXPECT_TRUE(errors.isEmpty());

    // The state read back holds what the window shows.
    const QJsonObject state = client->Get(QStringLiteral("/api/v1/state")).body;
    EXPECT_EQ(state.value(QStringLiteral("method")).toString(), QStringLiteral("current"));
    // The request sent i_a as a number; it is read back as a string, the text of the cell.
    EXPECT_EQ(state.value(QStringLiteral("inputs"))
                  .toObject()
                  .value(QStringLiteral("current"))
                  .toObject()
                  .value(QStringLiteral("i_a")),
              QStringLiteral("12.5"));
}

// A change the method fails on is tried, not written: the window's cells, log and table stay as they were.
TEST_F(TControlledWindowTest, AMethodErrorGoesBackToTheCallerAndChangesNothingInTheWindow) {
    TFormSimulator& w = *form;
    const ByteString prefix_before = w.Bench().ModuleState(0).prefix;
    const QString cell_before = w.Widgets().GridR->Cell(1, 1);
    const auto log_before = ShownLog();
    // Three zero impedances leave the load method nothing to divide by. The request itself is well
    // formed, so the failure comes out of the computation.
    const THttpReply reply =
        client->Post(QStringLiteral("/api/v1/network"),
                     Json({{"method", "load"}, {"load", QJsonObject{{"z_a", 0}, {"z_b", 0}, {"z_c", 0}}}}));
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.Error(), QStringLiteral("Division by zero"));
    EXPECT_TRUE(errors.isEmpty()); // no error box
    // The caller still gets the log lines of the failed attempt, though the window does not show
    // them.
    EXPECT_FALSE(reply.body.value(QStringLiteral("parameter_log")).toArray().isEmpty());
    EXPECT_EQ(w.Widgets().GridR->Cell(1, 1), cell_before);
    EXPECT_EQ(w.Bench().ModuleState(0).prefix, prefix_before);
    EXPECT_EQ(ShownLog(), log_before);
}

// A number beyond the range of a double typed into a cell by the operator: a change posted then is refused with the
// method's own overflow (422), as the window's Apply shows it in its error box, not with a 500; the other cell
// that holds no number is still named, and the window keeps what it showed.
TEST_F(TControlledWindowTest, ACellBeyondTheRangeOfADoubleTypedInTheWindowFailsThePostedChange) {
    TFormSimulator& w = *form;
    ASSERT_EQ(w.Widgets().PageParam->currentIndex(), 0);
    w.Widgets().GridR->SetCell(1, 1, QStringLiteral("1e400"));
    w.Widgets().GridU->SetCell(1, 2, QStringLiteral("abc"));
    const ByteString prefix_before = w.Bench().ModuleState(0).prefix;
    const auto log_before = ShownLog();
    const THttpReply reply = client->Post(QStringLiteral("/api/v1/network"), Json({{"constant", 1000}}));
    EXPECT_EQ(reply.status, 422) << reply.raw.toStdString();
    EXPECT_EQ(reply.Error(), QStringLiteral("Floating point overflow"));
    const QJsonArray warnings = reply.body.value(QStringLiteral("warnings")).toArray();
    ASSERT_EQ(warnings.size(), 1) << reply.raw.toStdString();
    EXPECT_EQ(warnings.at(0).toObject().value(QStringLiteral("text")), QStringLiteral("abc"));
    EXPECT_TRUE(errors.isEmpty()); // no error box
    EXPECT_EQ(w.Widgets().GridR->Cell(1, 1), QStringLiteral("1e400"));
    EXPECT_EQ(w.Widgets().EditConst->text(), QStringLiteral("500"));
    EXPECT_EQ(w.Bench().ModuleState(0).prefix, prefix_before);
    EXPECT_EQ(ShownLog(), log_before);
}

// Nothing has pressed Start, so the bench is stopped. The kind, phase and numbers sent are
// ordinary ones, which leaves the stopped state as the reason for the 409.
TEST_F(TControlledWindowTest, AnEventWhileStoppedIsRefusedAndLeavesTheEventControlsAlone) {
    TFormSimulator& w = *form;
    const THttpReply reply =
        client->Post(QStringLiteral("/api/v1/event"),
                     Json({{"kind", "outage"}, {"phase", "BC"}, {"duration", 10}, {"extremum", 0}}));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(w.Widgets().ComboSagSwell->currentIndex(), 1); // "Провал", as the window starts
    EXPECT_EQ(w.Widgets().ComboPhase->currentIndex(), 0);
    // The duration edit starts empty, so the 10 of the request would show here if the controls
    // were filled in before the refusal.
    EXPECT_EQ(w.Widgets().EditSagSwell->text(), QString());
    EXPECT_TRUE(w.Bench().ModuleState(1).suffix.empty());
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
