// What the monitor shows, read over the control interface while a master polls module 1 on a pseudo-terminal: the
// exchange decoded into rows from a row number on, and the energy with the history of the meter constant.
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "module/codec.h"
#include "module/frame_decoder.h"
#include "module/frame_layout.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"
#include "tests/support/event_pump.h"
#include "tests/support/master_end.h"
#include "tests/support/pty_pair.h"

namespace {

// Plays the master on a pseudo-terminal and an HTTP client at the same time, and checks that the
// control interface tells what really passed on the line. Requests sent through line_1 are
// answered by module 1, and the bytes caught there are compared with the rows, counters and energy
// read as JSON. What the interface shows may come later than the reply on the line, so the tests
// pump events and ask again up to a limit. The fixture applies the start-up inputs, starts the
// modules over HTTP before each test and stops them after it.
QString Device(const TPtyPair& pty) {
    return QString::fromStdString(pty.SlavePath());
}

class ViewInterfacePtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        client = std::make_unique<THttpClient>(server.Listen(QHostAddress::LocalHost, 0, QString()).Value());
        // The modules are started over HTTP as well, so the line is served only from here on.
        ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    }

    void TearDown() override { client->Post(QStringLiteral("/api/v1/stop")); }

    QJsonObject Get(const QString& path) {
        const THttpReply reply = client->Get(path);
        EXPECT_EQ(reply.status, 200) << path.toStdString() << ": " << reply.raw.toStdString();
        return reply.body;
    }

    // The rows of module 1 from a number on, once there are at least `count` of them.
    QJsonObject AwaitRows(qint64 from, qsizetype count) {
        // The number is inclusive: from=1 gives row 1 and those after it.
        const QString path = QStringLiteral("/api/v1/modules/1/exchange?from=%1").arg(from);
        QJsonObject rows = Get(path);
        // At most 300 rounds of 10 ms, about three seconds of pumping. When they run out, the rows
        // found so far are returned, so a caller that needs the count has to check it.
        for (int poll = 0; poll < 300 && rows.value(QStringLiteral("rows")).toArray().size() < count; ++poll) {
            PumpFor(10);
            rows = Get(path);
        }
        return rows;
    }

    // Sends one request for a full reply to module 1 and gives back the bytes caught on the line;
    // callers check the size before they rely on them.
    ByteString AskFull() {
        line_1.Send(BuildFullRequest(1, 0x03, 0));
        return line_1.AwaitBytes(frame::kFullReplySize);
    }

    // The lines come before the control, whose initializer reads their paths, and so they also
    // outlive it.
    TPtyPair line_1, line_2;
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), {Device(line_1), Device(line_2)}, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    std::unique_ptr<THttpClient> client;
};

TEST_F(ViewInterfacePtyTest, TheExchangeIsDecodedIntoRowsFromANumberOn) {
    const ByteString full = AskFull();
    ASSERT_EQ(full.size(), frame::kFullReplySize);
    // The time is in seconds from the start of 2000: 86400 is one day, which the row shows below
    // as 2000-01-02T00:00:00.000.
    line_1.Send(BuildRequest(1, 0x01, 86400));
    const ByteString short_reply = line_1.AwaitBytes(frame::kShortReplySize);
    const QJsonObject all = AwaitRows(0, 2);
    const QJsonArray rows = all.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 2) << QJsonDocument(all).toJson().toStdString();
    EXPECT_EQ(all.value(QStringLiteral("module")), 1);
    EXPECT_EQ(all.value(QStringLiteral("first")), 0);
    // "next" is the number the following row will get: after rows 0 and 1 it is 2, and a reader
    // passes it as its next "from".
    EXPECT_EQ(all.value(QStringLiteral("next")), 2);

    const QJsonObject first = rows.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("number")), 0);
    EXPECT_EQ(first.value(QStringLiteral("reply")), QStringLiteral("full"));
    EXPECT_EQ(first.value(QStringLiteral("sent")).toString().toStdString(), BinToHex(full));
    // The expected values come from decoding the very bytes caught on the line, because the
    // measured figures are not fixed in advance.
    const TDecodedBlock expected = DecodeReply(full).value->block.value();
    const QJsonObject block = first.value(QStringLiteral("block")).toObject();
    EXPECT_DOUBLE_EQ(block.value(QStringLiteral("p")).toDouble(), expected.p_watts);
    EXPECT_DOUBLE_EQ(block.value(QStringLiteral("i")).toDouble(), expected.i_amperes);
    EXPECT_EQ(block.value(QStringLiteral("active_pulses")).toInt(), expected.active_pulses);
    // A default QJsonValue is null and differs from the undefined value of a missing key, so the
    // key must be present and hold null.
    EXPECT_EQ(block.value(QStringLiteral("event")), QJsonValue());

    const QJsonObject second = rows.at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("reply")), QStringLiteral("short"));
    // A short reply has no block to decode, and the row says so with null instead of leaving the
    // key out.
    EXPECT_EQ(second.value(QStringLiteral("block")), QJsonValue());
    EXPECT_EQ(second.value(QStringLiteral("sent")).toString().toStdString(), BinToHex(short_reply));
    const QJsonObject request = second.value(QStringLiteral("request")).toObject();
    // The request was built with 0x01, which the row shows as gps set and rtc clear.
    EXPECT_EQ(request.value(QStringLiteral("gps")), true);
    EXPECT_EQ(request.value(QStringLiteral("rtc")), false);
    EXPECT_EQ(request.value(QStringLiteral("device_time")), QStringLiteral("2000-01-02T00:00:00.000"));

    // From a number on: the rows after it only, and none from "next".
    const QJsonArray later = AwaitRows(1, 1).value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(later.size(), 1);
    // The same row must read the same whichever number the reading began at.
    EXPECT_EQ(later.at(0).toObject(), second);
    EXPECT_TRUE(
        Get(QStringLiteral("/api/v1/modules/1/exchange?from=2")).value(QStringLiteral("rows")).toArray().isEmpty());
    // No request went out on line_2, so module 2 has no rows; without "from" the request is
    // accepted too.
    EXPECT_TRUE(Get(QStringLiteral("/api/v1/modules/2/exchange")).value(QStringLiteral("rows")).toArray().isEmpty());

    // A new Start begins the rows anew: "next" below the "from" asked.
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/stop")).status, 200);
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    // A reader that still asks from 2 gets "next" 0, and by that smaller number it can tell that
    // the numbering began again.
    EXPECT_EQ(Get(QStringLiteral("/api/v1/modules/1/exchange?from=2")).value(QStringLiteral("next")), 0);
}

TEST_F(ViewInterfacePtyTest, EnergyFollowsThePulsesAndTheConstant) {
    for (int k = 0; k < 3; ++k) {
        PumpFor(300); // pulses build up between the replies
        ASSERT_EQ(AskFull().size(), frame::kFullReplySize);
    }
    // Only the wait matters here: the rows are dropped, and the comparisons below begin once the
    // three exchanges have been recorded.
    AwaitRows(0, 3);
    // The counters are published with the module's reports; the energy follows them.
    QJsonObject counters = Get(QStringLiteral("/api/v1/modules/1/counters"));
    QJsonObject energy = Get(QStringLiteral("/api/v1/energy"));
    // Modules stand in the array in their order, so module 1 is at index 0.
    const auto module_1 = [](const QJsonObject& e) {
        return e.value(QStringLiteral("modules")).toArray().at(0).toObject();
    };
    // Counters and energy come from two separate requests and may be caught at different moments,
    // so both are read again until their pulse counts agree.
    for (int poll = 0; poll < 300 && module_1(energy).value(QStringLiteral("active_pulses")) !=
                                         counters.value(QStringLiteral("active_pulses"));
         ++poll) {
        PumpFor(10);
        counters = Get(QStringLiteral("/api/v1/modules/1/counters"));
        energy = Get(QStringLiteral("/api/v1/energy"));
    }
    const qint64 pulses = counters.value(QStringLiteral("active_pulses")).toInteger();
    // With no pulses at all the comparisons below would hold as 0 = 0 and prove nothing.
    ASSERT_GT(pulses, 0);
    EXPECT_EQ(module_1(energy).value(QStringLiteral("active_pulses")).toInteger(), pulses);
    // The constant is in pulses per kilowatt-hour: at 500, ten pulses make 0.02 kWh.
    EXPECT_DOUBLE_EQ(module_1(energy).value(QStringLiteral("kwh")).toDouble(), static_cast<double>(pulses) / 500);
    EXPECT_EQ(energy.value(QStringLiteral("constant")), 500);

    // Only the constant is sent.
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/network"), R"({"constant": 1000})").status, 200);
    const QJsonObject changed = Get(QStringLiteral("/api/v1/energy"));
    EXPECT_EQ(changed.value(QStringLiteral("constant")), 1000);
    const QJsonArray history = changed.value(QStringLiteral("history")).toArray();
    // Each constant has an entry of its own. Pulses counted under 500 stay with 500, and the entry
    // for 1000 begins at zero, so a change does not revalue energy already counted.
    ASSERT_EQ(history.size(), 2) << QJsonDocument(changed).toJson().toStdString();
    EXPECT_EQ(history.at(0).toObject().value(QStringLiteral("constant")), 500);
    EXPECT_EQ(history.at(0).toObject().value(QStringLiteral("active")).toArray().at(0).toInteger(), pulses);
    EXPECT_EQ(history.at(1).toObject().value(QStringLiteral("constant")), 1000);
    EXPECT_EQ(history.at(1).toObject().value(QStringLiteral("active")).toArray().at(0).toInteger(), 0);
}

// A module on a pseudo-terminal of the bench's own names the master's end in the state, and a master there gets its
// replies; a module on a device has no such key at all.
TEST(ViewInterfaceOwnPty, TheStateNamesTheMastersEndOfAPtyModuleOnly) {
    // Module 1 makes its own pseudo-terminal, so only module 2 needs a pair from the test.
    TPtyPair line_2;
    TBench bench{TBench::TThreads::Caller};
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    TStationControl control{bench, StartUpInputs("."), {QStringLiteral("pty"), Device(line_2)}, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    THttpClient client(server.Listen(QHostAddress::LocalHost, 0, QString()).Value());
    ASSERT_EQ(client.Post(QStringLiteral("/api/v1/start")).status, 200);

    const QJsonArray modules =
        client.Get(QStringLiteral("/api/v1/state")).body.value(QStringLiteral("modules")).toArray();
    ASSERT_EQ(modules.size(), 2);
    const QJsonObject module_1 = modules.at(0).toObject();
    EXPECT_EQ(module_1.value(QStringLiteral("port")), QStringLiteral("pty"));
    const QString master_path = module_1.value(QStringLiteral("master_path")).toString();
    EXPECT_EQ(master_path, bench.ModuleState(0).master_path);
    // The path is opened below, so the test cannot go on with a wrong one.
    ASSERT_TRUE(master_path.startsWith(QStringLiteral("/dev/pts/"))) << QJsonDocument(module_1).toJson().toStdString();
    // Tested with contains, because a key holding null would also break the rule that a module on
    // a device has no such key.
    EXPECT_FALSE(modules.at(1).toObject().contains(QStringLiteral("master_path")));

    // The end is opened by the path from the JSON, as a master outside the program would do it.
    TMasterEnd master(master_path);
    master.Send(BuildRequest(1, 0x03, 0));
    EXPECT_EQ(BinToHex(master.AwaitBytes(frame::kShortReplySize)), "01 00 00 19 02 93 91");
    ASSERT_EQ(client.Post(QStringLiteral("/api/v1/stop")).status, 200);
    // After the stop the state must no longer offer an end to open, so the key goes with it.
    const QJsonObject stopped = client.Get(QStringLiteral("/api/v1/state")).body;
    EXPECT_FALSE(
        stopped.value(QStringLiteral("modules")).toArray().at(0).toObject().contains(QStringLiteral("master_path")));
}

} // namespace
