// The control server over a bench whose modules listen on pseudo-terminals: Start and Stop over HTTP, and the
// exchange log read from a line number while a master polls.
#include <memory>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace reference_frames;

QString Device(const TPtyPair& pty) {
    return QString::fromStdString(pty.SlavePath());
}

QJsonObject Module(const QJsonObject& state, int index) {
    return state.value(QStringLiteral("modules")).toArray().at(index).toObject();
}

bool HasLine(const QJsonObject& log, const QString& part) {
    for (const QJsonValue& line : log.value(QStringLiteral("lines")).toArray()) {
        if (line.toString().contains(part)) {
            return true;
        }
    }
    return false;
}

class ControlServerPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        client = std::make_unique<THttpClient>(server.Listen(QHostAddress::LocalHost, 0, QString()));
    }

    QJsonObject Get(const QString& path) {
        const THttpReply reply = client->Get(path);
        EXPECT_EQ(reply.status, 200) << path.toStdString() << ": " << reply.raw.toStdString();
        return reply.body;
    }

    QJsonObject Log(int module, qint64 from) {
        return Get(QStringLiteral("/api/v1/modules/%1/log?from=%2").arg(module).arg(from));
    }

    // Polls the log from a line number until a line holds the part; the last answer.
    QJsonObject AwaitLogLine(int module, qint64 from, const QString& part) {
        QJsonObject log = Log(module, from);
        for (int poll = 0; poll < 500 && !HasLine(log, part); ++poll) {
            PumpFor(10);
            log = Log(module, from);
        }
        return log;
    }

    TPtyPair line_1, line_2;
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), {Device(line_1), Device(line_2)}, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    std::unique_ptr<THttpClient> client;
};

TEST_F(ControlServerPtyTest, LogIsReadFromALineNumberWhileAMasterPolls) {
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    EXPECT_EQ(Get(QStringLiteral("/api/v1/state")).value(QStringLiteral("running")), true);
    const THttpReply again = client->Post(QStringLiteral("/api/v1/start"), "{}");
    EXPECT_EQ(again.status, 409);
    EXPECT_TRUE(again.Error().contains(QLatin1String("running already"))) << again.Error().toStdString();

    const QJsonObject at_start = Log(1, 0);
    const qint64 start_lines = at_start.value(QStringLiteral("next")).toInteger();
    EXPECT_EQ(at_start.value(QStringLiteral("lines")).toArray().size(), start_lines);

    line_1.Send(BuildRequest(1, 0x03, 0));
    ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
    const QString sent = QStringLiteral("Send: ") + QString::fromStdString(BinToHex(kShortReplyModule1));
    const QJsonObject log = AwaitLogLine(1, start_lines, QStringLiteral("Send:"));
    ASSERT_TRUE(HasLine(log, sent)) << QJsonDocument(log).toJson().toStdString();
    const QJsonArray lines = log.value(QStringLiteral("lines")).toArray();
    EXPECT_EQ(log.value(QStringLiteral("module")), 1);
    EXPECT_EQ(log.value(QStringLiteral("from")), start_lines);
    EXPECT_EQ(log.value(QStringLiteral("first")), start_lines);
    const qint64 next = log.value(QStringLiteral("next")).toInteger();
    EXPECT_EQ(next, start_lines + lines.size());

    // The same lines stand at their numbers in the whole log, and asking from "next" gives none of them again.
    const QJsonArray whole = Log(1, 0).value(QStringLiteral("lines")).toArray();
    ASSERT_GE(whole.size(), next);
    for (qint64 k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(whole.at(start_lines + k), lines.at(k));
    }
    const QJsonObject after = Log(1, next);
    EXPECT_GE(after.value(QStringLiteral("first")).toInteger(), next);
    EXPECT_FALSE(HasLine(after, sent));
    EXPECT_FALSE(HasLine(Log(2, 0), QStringLiteral("Send:"))); // module 2 was not asked

    const QJsonObject counters = Get(QStringLiteral("/api/v1/modules/1/counters"));
    EXPECT_EQ(counters.value(QStringLiteral("short_replies")), 1);
    EXPECT_EQ(counters.value(QStringLiteral("bytes_out")), static_cast<int>(frame::kShortReplySize));
    EXPECT_EQ(Get(QStringLiteral("/api/v1/modules/2/counters")).value(QStringLiteral("short_replies")), 0);

    const THttpReply event = client->Post(QStringLiteral("/api/v1/event"),
                                          R"({"kind": "sag", "phase": "BC", "duration": 50, "extremum": 110})");
    EXPECT_EQ(event.status, 200) << event.raw.toStdString();
    const QJsonObject armed = Get(QStringLiteral("/api/v1/state"));
    EXPECT_EQ(Module(armed, 0).value(QStringLiteral("pending_event")), QString());
    EXPECT_NE(Module(armed, 1).value(QStringLiteral("pending_event")), QString());

    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/stop")).status, 200);
    const QJsonObject stopped = Get(QStringLiteral("/api/v1/state"));
    EXPECT_EQ(stopped.value(QStringLiteral("running")), false);
    EXPECT_EQ(Module(stopped, 0).value(QStringLiteral("open")), false);
    EXPECT_EQ(Module(stopped, 1).value(QStringLiteral("open")), false);
}

// Start empties the log: a client that asks from its old "next" learns so from a "next" below its "from".
TEST_F(ControlServerPtyTest, ANewStartBeginsTheLogAnew) {
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    line_1.Send(BuildRequest(1, 0x03, 0));
    ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
    const qint64 old_next = AwaitLogLine(1, 0, QStringLiteral("Send:")).value(QStringLiteral("next")).toInteger();
    ASSERT_GT(old_next, 0);
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/stop")).status, 200);
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    const QJsonObject log = Log(1, old_next);
    EXPECT_LT(log.value(QStringLiteral("next")).toInteger(), old_next);
    EXPECT_TRUE(log.value(QStringLiteral("lines")).toArray().isEmpty());
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/stop")).status, 200);
}

} // namespace
