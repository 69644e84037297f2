// The control server over a bench whose modules listen on pseudo-terminals: Start and Stop over HTTP, and the
// exchange log read from a line number while a master polls.
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "station/reply_latency.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/held_wait.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace reference_frames;

// The module opens the slave end by this path, while the test keeps the pair itself and talks
// through it as the polling master.
QString Device(const TPtyPair& pty) {
    return QString::fromStdString(pty.SlavePath());
}

// The index counts from 0 while the URLs count modules from 1, so index 0 is module 1. A missing
// key or an index past the end gives an empty object, whose values are undefined and thus unequal
// to both true and false.
QJsonObject Module(const QJsonObject& state, int index) {
    return state.value(QStringLiteral("modules")).toArray().at(index).toObject();
}

// Matches a substring, so a caller can look for "Send:" alone or for the whole line with its
// bytes. An answer without "lines" reads as an empty array and gives false.
bool HasLine(const QJsonObject& log, const QString& part) {
    const QJsonArray lines = log.value(QStringLiteral("lines")).toArray();
    for (const auto& line : lines) {
        if (line.toString().contains(part)) {
            return true;
        }
    }
    return false;
}

// Two modules on two pseudo-terminals, with bench, station control and HTTP server all built in
// this process. The tests drive it from both ends, sending frames on the lines and asking over
// HTTP what the modules did with them. Bench, server and client use the test's own thread, so
// waits here pump events instead of sleeping.
class ControlServerPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The inputs must be in the bench before a module can give the reference replies. A failed
        // ASSERT in SetUp makes gtest skip the test body, so no test runs on a bench without
        // inputs.
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        // Port 0 lets the system pick a free port, and Listen hands back the one it got, so
        // parallel runs do not collide.
        client = std::make_unique<THttpClient>(server.Listen(QHostAddress::LocalHost, 0, QString()).Value());
    }

    // Checks with EXPECT because gtest's ASSERT needs a function returning void. On another status
    // the test is marked failed but still gets the body, and goes on with whatever that holds.
    QJsonObject Get(const QString& path) {
        const THttpReply reply = client->Get(path);
        EXPECT_EQ(reply.status, 200) << path.toStdString() << ": " << reply.raw.toStdString();
        return reply.body;
    }

    // Line numbers start at 0, so from=0 asks for the whole log.
    QJsonObject Log(int module, qint64 from) {
        return Get(QStringLiteral("/api/v1/modules/%1/log?from=%2").arg(module).arg(from));
    }

    // Polls the log from a line number until a line holds the part; the last answer.
    QJsonObject AwaitLogLine(int module, qint64 from, const QString& part) {
        QJsonObject log = Log(module, from);
        // Up to 500 polls with 10 ms of pumping each, so about five seconds at the least before
        // giving up. Running out is not reported here: the caller has to check the answer. Each
        // poll asks from the same number, so the last answer holds the earlier lines too, not just
        // the newest.
        for (int poll = 0; poll < 500 && !HasLine(log, part); ++poll) {
            PumpFor(10);
            log = Log(module, from);
        }
        return log;
    }

    // Members are built in this order and destroyed in reverse. The lines must exist before
    // control takes their device paths, and bench and control must outlive the server that works
    // on them.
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

    const QJsonObject request =
        Module(Get(QStringLiteral("/api/v1/state")), 0).value(QStringLiteral("request")).toObject();
    EXPECT_EQ(request.value(QStringLiteral("gps")), true);
    EXPECT_EQ(request.value(QStringLiteral("rtc")), true);
    EXPECT_EQ(request.value(QStringLiteral("device_time")), QStringLiteral("2000-01-01T00:00:00.000"));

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
    // Taken after an exchange, so this number lies beyond the lines that Start alone writes. If
    // Start writes three lines and the exchange two, it is 5.
    const qint64 old_next = AwaitLogLine(1, 0, QStringLiteral("Send:")).value(QStringLiteral("next")).toInteger();
    ASSERT_GT(old_next, 0);
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/stop")).status, 200);
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    const QJsonObject log = Log(1, old_next);
    // The second run has had no exchange, so its log is shorter than the old one. With the numbers
    // above, "next" is 3 for a "from" of 5, and no line is given.
    EXPECT_LT(log.value(QStringLiteral("next")).toInteger(), old_next);
    EXPECT_TRUE(log.value(QStringLiteral("lines")).toArray().isEmpty());
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/stop")).status, 200);
}

} // namespace

namespace {

// Module 2's port is missing and its reopen wait is held: the modules run on threads of their own, as in the
// programs, and the server answers from this thread.
class ControlServerBusyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bench counts modules from 0, so 1 means module 2. The wait is set before any Start,
        // since the reopen attempt that uses it begins there.
        bench.SetRetryWait(1, held.Wait());
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        port = server.Listen(QHostAddress::LocalHost, 0, QString()).Value();
        client = std::make_unique<THttpClient>(port);
    }
    // Runs even after a failed ASSERT. Without it a module thread could still sit in the held wait
    // while the members it uses are being destroyed.
    void TearDown() override { held.Release(); }

    // A POST /start on a connection of its own, not waited for.
    void PostStartAside() {
        // A separate socket is needed because the client's Post returns only with the answer, and
        // this answer cannot come until the test itself releases the wait.
        start_connection.connectToHost(QHostAddress::LocalHost, port);
        // Blocking is fine although the server lives on this thread: the system completes the
        // connection to a listening socket, and the server takes it up once events are pumped. A
        // failure here leaves only this helper, and the test then stops at its wait for the held
        // module.
        ASSERT_TRUE(start_connection.waitForConnected(3000));
        start_connection.write("POST /api/v1/start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
        start_connection.flush();
    }

    // The raw answer to the POST /start, once it has come.
    QByteArray AwaitStartAnswer() {
        QByteArray answer;
        PumpUntil(
            [&] {
                // The answer may arrive in pieces, so they are gathered across calls. It counts as
                // complete once the blank line after the headers has come and the text ends with
                // the closing brace of the JSON body. On a time-out the caller gets what there is,
                // perhaps nothing.
                answer += start_connection.readAll();
                return answer.contains("\r\n\r\n") && answer.endsWith('}');
            },
            5000);
        return answer;
    }

    TPtyPair line_1;
    TBench bench{TBench::TThreads::Own};
    TStationControl control{
        bench, StartUpInputs("."), {Device(line_1), QStringLiteral("/dev/talven-missing-port-2")}, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    // Declared after the bench and so destroyed before it, which is why TearDown has to release
    // the wait while all members still exist.
    THeldWait held;
    quint16 port = 0;
    std::unique_ptr<THttpClient> client;
    QTcpSocket start_connection;
};

TEST_F(ControlServerBusyTest, RequestsAreAnsweredWhileAStartWaitsOutAReopen) {
    PostStartAside();
    // Pumping lets the server read the POST and begin the Start. Once the wait is entered, module
    // 2 stays busy until Release, so all checks up to there meet the same state.
    ASSERT_TRUE(PumpUntil([&] { return held.Entered(); }, 3000));

    QElapsedTimer timer;
    timer.start();
    const THttpReply state = client->Get(QStringLiteral("/api/v1/state"));
    // The held wait has no end of its own here, so a server that waited for module 2 could not
    // answer within this limit.
    EXPECT_LT(timer.elapsed(), 500);
    ASSERT_EQ(state.status, 200) << state.raw.toStdString();
    // Module 1 has its port open already, yet the station does not count as running until the
    // Start has succeeded as a whole.
    EXPECT_EQ(state.body.value(QStringLiteral("running")), false);
    EXPECT_EQ(Module(state.body, 0).value(QStringLiteral("open")), true);
    EXPECT_EQ(Module(state.body, 1).value(QStringLiteral("open")), false);

    // What needs the busy module says so, at once; what does not, answers.
    struct Row {
        QByteArray verb;
        QString path;
        int status;
        // The exact error text, empty where an answer of 200 is expected.
        QString error;
    };
    const Row rows[] = {
        {"POST", QStringLiteral("/api/v1/stop"), 409, QStringLiteral("Module 2 is busy reopening its port.")},
        {"POST", QStringLiteral("/api/v1/start"), 409, QStringLiteral("Module 2 is busy reopening its port.")},
        {"GET", QStringLiteral("/api/v1/modules/2/counters"), 200, QString()},
        {"GET", QStringLiteral("/api/v1/modules/2/log"), 200, QString()},
        {"POST", QStringLiteral("/api/v1/event"), 409,
         QStringLiteral("An event can be armed only while the modules run.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        timer.restart();
        // The event gets a complete body, so that its 409 comes from the modules not running and
        // not from a malformed request.
        const QByteArray body =
            row.path.endsWith(QLatin1String("event"))
                ? QByteArrayLiteral(R"({"kind": "sag", "phase": "AB", "duration": 5, "extremum": 7000})")
                : QByteArray();
        const THttpReply reply = client->Send(row.verb, row.path, body);
        EXPECT_LT(timer.elapsed(), 500);
        EXPECT_EQ(reply.status, row.status) << reply.raw.toStdString();
        EXPECT_EQ(reply.Error(), row.error);
    }

    // The Start answers once the module has given up on its port; both modules are closed again.
    held.Release();
    // The device path is still missing after the release, so the reopen fails and the Start is
    // refused with that path in its error.
    const QByteArray answer = AwaitStartAnswer();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 409")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("talven-missing-port-2")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Content-Type: application/json")) << answer.toStdString();
    const QJsonObject after = client->Get(QStringLiteral("/api/v1/state")).body;
    EXPECT_EQ(Module(after, 0).value(QStringLiteral("open")), false);
    EXPECT_EQ(after.value(QStringLiteral("running")), false);
}

} // namespace

// A module holds one event at a time: arming a second before a full reply carried the first replaces it, and the
// answer says which; once a reply has taken an event, the next one replaces nothing.
TEST_F(ControlServerPtyTest, AnEventThatReplacesAPendingOneSaysWhich) {
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    const THttpReply first = client->Post(QStringLiteral("/api/v1/event"),
                                          R"({"kind": "sag", "phase": "BC", "duration": 50, "extremum": 7000})");
    ASSERT_EQ(first.status, 200) << first.raw.toStdString();
    // isNull is true for a JSON null but not for an absent key, so "replaced" has to be present
    // even when nothing was replaced. The warning, by contrast, is left out altogether.
    EXPECT_TRUE(first.body.value(QStringLiteral("replaced")).isNull());
    EXPECT_FALSE(first.body.contains(QStringLiteral("warning")));

    const THttpReply second = client->Post(QStringLiteral("/api/v1/event"),
                                           R"({"kind": "outage", "phase": "BC", "duration": 3, "extremum": 0})");
    ASSERT_EQ(second.status, 200) << second.raw.toStdString();
    // Both events are on BC and no request came between them, so the outage takes the sag's place:
    // a different kind does not get a slot of its own. The values must be the sag's 50 and 7000,
    // not the outage's 3 and 0.
    const QJsonObject replaced = second.body.value(QStringLiteral("replaced")).toObject();
    EXPECT_EQ(replaced.value(QStringLiteral("kind")), QStringLiteral("sag"));
    EXPECT_EQ(replaced.value(QStringLiteral("phase")), QStringLiteral("BC"));
    EXPECT_EQ(replaced.value(QStringLiteral("duration")), 50);
    EXPECT_EQ(replaced.value(QStringLiteral("extremum")), 7000);
    EXPECT_TRUE(second.body.value(QStringLiteral("warning")).toString().contains(QLatin1String("was replaced")));

    // Module 1 holds none: an event on AB replaces nothing.
    const THttpReply other = client->Post(QStringLiteral("/api/v1/event"),
                                          R"({"kind": "sag", "phase": "AB", "duration": 5, "extremum": 6000})");
    EXPECT_TRUE(other.body.value(QStringLiteral("replaced")).isNull());
}

// ---- Metrics

// The samples of a Prometheus text, each series ("name{labels}") with its value as written.
std::map<QString, QString> Samples(const QByteArray& text) {
    std::map<QString, QString> samples;
    for (const QByteArray& line : text.split('\n')) {
        // Skips the empty piece after the last newline and the "#" lines with help and type.
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        // The value follows the last space, since a label value may hold spaces itself. The line
        // x{module="1"} 4 gives the key x{module="1"} and the value 4.
        const qsizetype space = line.lastIndexOf(' ');
        samples[QString::fromUtf8(line.left(space))] = QString::fromUtf8(line.mid(space + 1));
    }
    return samples;
}

// Further labels must bring their own leading comma: ",outcome=\"short\"" for module 1 gives
// {module="1",outcome="short"}. Lookups compare the whole text, so the labels must stand in the
// order the server writes them.
QString Series(const char* name, int module, const QString& more = {}) {
    return QStringLiteral("%1{module=\"%2\"%3}").arg(QLatin1String(name)).arg(module).arg(more);
}

// A scripted exchange on both lines (short and full replies, a break, an event, requests for another address and
// with a wrong CRC), then the metrics: every one equals the module's counter, and the latency histogram counts
// each reply written once.
TEST_F(ControlServerPtyTest, MetricsAfterAnExchangeEqualTheCounters) {
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    for (std::uint32_t second = 0; second < 3; ++second) {
        line_1.Send(BuildRequest(1, 0x03, second));
        // Only the length is checked, because the requests carry different seconds and the
        // counters need no more than a reply to each.
        ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);
    }
    // Phase AB arms module 1. The event must be pending before the full request below, whose reply
    // is the one to carry it.
    ASSERT_EQ(client
                  ->Post(QStringLiteral("/api/v1/event"),
                         R"({"kind": "sag", "phase": "AB", "duration": 5, "extremum": 6000})")
                  .status,
              200);
    line_1.Send(BuildFullRequest(1, 0x03, 3));
    PumpUntil([this] { return line_1.Unread() >= frame::kFullReplySize; }, 2000);
    // The wait above ends at kFullReplySize bytes, so this takes in anything that still follows
    // before the line is emptied.
    PumpFor(50);
    line_1.TakeReceived();
    line_2.Send(BuildRequest(2, 0x03, 0));
    ASSERT_EQ(line_2.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);
    // Index 1 is module 2. The next request is built like the short ones, but after a break a
    // full-size reply is awaited for it.
    bench.SimulateBreak(1);
    line_2.Send(BuildRequest(2, 0x03, 1));
    PumpUntil([this] { return line_2.Unread() >= frame::kFullReplySize; }, 2000);
    line_2.TakeReceived();
    line_2.Send(BuildRequest(9, 0x03, 2)); // another module's address
    ByteString bad_crc = BuildRequest(2, 0x03, 3);
    // Flipping bits with a non-zero mask always changes the byte, so the CRC cannot match by
    // chance. The address stays 2, so the frame is ignored for its CRC alone.
    bad_crc.back() = static_cast<char>(bad_crc.back() ^ 0x55);
    PumpFor(kRequestTimeoutMsecs + 200); // each ignored buffer is counted when the time-out discards it
    line_2.Send(bad_crc);
    PumpFor(kRequestTimeoutMsecs + 200);

    // All traffic has ended by now, so the metrics and the counters read after them describe the
    // same state.
    const THttpReply metrics = client->Get(QStringLiteral("/metrics"));
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.content_type, "text/plain; version=0.0.4; charset=utf-8");
    const std::map<QString, QString> samples = Samples(metrics.raw);
    // A missing series fails the test under its own name and yields an empty string, so the end
    // iterator is never read and the remaining series are still checked.
    const auto value = [&samples](const QString& series) {
        const auto found = samples.find(series);
        EXPECT_NE(found, samples.end()) << series.toStdString();
        return found == samples.end() ? QString() : found->second;
    };
    EXPECT_EQ(value(QStringLiteral("talven_up")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("talven_running")), QStringLiteral("1"));
    for (int module = 1; module <= 2; ++module) {
        SCOPED_TRACE(module);
        const QJsonObject c = Get(QStringLiteral("/api/v1/modules/%1/counters").arg(module));
        const QJsonObject ignored = c.value(QStringLiteral("ignored")).toObject();
        // Values are compared as text, so a count must be written as a plain integer: "4", not
        // "4.0".
        const auto number = [](const QJsonValue& v) { return QString::number(v.toInteger()); };
        const qint64 replies =
            c.value(QStringLiteral("short_replies")).toInteger() + c.value(QStringLiteral("full_replies")).toInteger();
        const struct {
            QString series;
            QString expected;
        } expected[] = {
            {Series("talven_module_requests_total", module, QStringLiteral(",outcome=\"short\"")),
             number(c.value(QStringLiteral("short_replies")))},
            {Series("talven_module_requests_total", module, QStringLiteral(",outcome=\"full\"")),
             number(c.value(QStringLiteral("full_replies")))},
            {Series("talven_module_requests_total", module, QStringLiteral(",outcome=\"ignored_address\"")),
             number(ignored.value(QStringLiteral("address")))},
            {Series("talven_module_requests_total", module, QStringLiteral(",outcome=\"ignored_crc\"")),
             number(ignored.value(QStringLiteral("crc")))},
            {Series("talven_module_requests_total", module, QStringLiteral(",outcome=\"ignored_timeout\"")),
             number(ignored.value(QStringLiteral("timeout")))},
            {Series("talven_module_received_bytes_total", module), number(c.value(QStringLiteral("bytes_in")))},
            {Series("talven_module_sent_bytes_total", module), number(c.value(QStringLiteral("bytes_out")))},
            {Series("talven_module_breaks_total", module), number(c.value(QStringLiteral("breaks")))},
            {Series("talven_module_event_records_sent_total", module), number(c.value(QStringLiteral("events_sent")))},
            {Series("talven_module_active_pulses", module), number(c.value(QStringLiteral("active_pulses")))},
            {Series("talven_module_reactive_pulses", module), number(c.value(QStringLiteral("reactive_pulses")))},
            {Series("talven_module_port_open", module), QStringLiteral("1")},
            {Series("talven_module_address", module), QString::number(module)},
            {Series("talven_module_faults_injected_total", module, QStringLiteral(",kind=\"delay\"")),
             QStringLiteral("0")},
            {Series("talven_module_reply_latency_seconds_count", module), QString::number(replies)},
            {Series("talven_module_reply_latency_seconds_bucket", module, QStringLiteral(",le=\"+Inf\"")),
             QString::number(replies)},
        };
        for (const auto& e : expected) {
            EXPECT_EQ(value(e.series), e.expected) << e.series.toStdString();
        }
        // What the script did shows in the counters themselves, so the comparison above compares something.
        EXPECT_EQ(replies, module == 1 ? 4 : 2);
        EXPECT_EQ(c.value(QStringLiteral("events_sent")).toInteger(), module == 1 ? 1 : 0);
        EXPECT_EQ(c.value(QStringLiteral("breaks")).toInteger(), module == 2 ? 1 : 0);
        EXPECT_EQ(ignored.value(QStringLiteral("address")).toInteger(), module == 2 ? 1 : 0);
        EXPECT_EQ(ignored.value(QStringLiteral("crc")).toInteger(), module == 2 ? 1 : 0);
        // The buckets only grow, up to the count; the sum is the time the replies took, more than nothing.
        const QStringList bounds = {QStringLiteral("0.00005"), QStringLiteral("0.0001"), QStringLiteral("0.00025"),
                                    QStringLiteral("0.0005"),  QStringLiteral("0.001"),  QStringLiteral("0.0025"),
                                    QStringLiteral("0.005"),   QStringLiteral("0.01"),   QStringLiteral("0.025"),
                                    QStringLiteral("0.05"),    QStringLiteral("0.1"),    QStringLiteral("0.25"),
                                    QStringLiteral("0.5"),     QStringLiteral("1")};
        // The bounds are repeated by hand as the label texts the server must write. A bound added
        // to or taken from the histogram fails here instead of going unchecked.
        ASSERT_EQ(static_cast<std::size_t>(bounds.size()), TLatencyHistogram::kBoundsMicros.size());
        qint64 previous = 0;
        for (const QString& bound : bounds) {
            const QString series =
                Series("talven_module_reply_latency_seconds_bucket", module, QStringLiteral(",le=\"%1\"").arg(bound));
            // Each bucket counts the replies up to its bound, the smaller buckets included. Four
            // replies of 80 microseconds give 0 at 0.00005 and 4 from 0.0001 on.
            const qint64 cumulative = value(series).toLongLong();
            EXPECT_GE(cumulative, previous) << series.toStdString();
            previous = cumulative;
        }
        // At most, not equal: a reply slower than the last bound of one second is counted only in
        // the +Inf bucket.
        EXPECT_LE(previous, replies);
        EXPECT_GT(value(Series("talven_module_reply_latency_seconds_sum", module)).toDouble(), 0.0);
    }
}

// ---- Every method on every path

// What the interface documents for each of its paths: the methods it takes, in the order Allow names them (a GET
// path takes HEAD too). Empty for the live feed, which answers every method alike without an upgrade.
struct TDocumentedPath {
    const char* path;
    QByteArray allow;
};

const std::vector<TDocumentedPath>& DocumentedPaths() {
    static const std::vector<TDocumentedPath> paths = {
        {"/api/v1/state", "GET, HEAD"},
        {"/api/v1/network", "POST"},
        {"/api/v1/event", "POST"},
        {"/api/v1/start", "POST"},
        {"/api/v1/stop", "POST"},
        {"/api/v1/diagram", "GET, HEAD"},
        {"/api/v1/energy", "GET, HEAD"},
        {"/api/v1/live", ""},
        {"/api/v1/modules/1/log", "GET, HEAD"},
        {"/api/v1/modules/2/log", "GET, HEAD"},
        {"/api/v1/modules/1/exchange", "GET, HEAD"},
        {"/api/v1/modules/2/counters", "GET, HEAD"},
        {"/api/v1/modules/1/faults", "GET, HEAD, PUT, DELETE"},
        {"/api/v1/modules/2/faults", "GET, HEAD, PUT, DELETE"},
        {"/metrics", "GET, HEAD"},
    };
    return paths;
}

// Paths one step away from the table's: each must be 404 with every method.
const std::vector<const char*>& NearMisses() {
    static const std::vector<const char*> paths = {
        "/api/v1/state/",
        "/api/v1/State",
        "/api/v1/stat",
        "/api/v1",
        "/api/v1/",
        "/api/v2/state",
        "/api/v1//state",
        "/api/v1/modules",
        "/api/v1/modules/1",
        "/api/v1/modules/3/log",
        "/api/v1/modules//log",
        "/api/v1/modules/1/log/",
        "/api/v1/modules/01/log",
        "/api/v1/modules/1/logs",
        "/api/v1/modules/1/faults/1",
        "/api/v1/modules/x/faults",
        "/api/v1/live/x",
        "/metrics/",
        "/api/v1/metrics",
        "/api/v1/start/now",
        "/api/v1/network.json",
    };
    return paths;
}

const std::vector<QByteArray>& Methods() {
    static const std::vector<QByteArray> methods = {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"};
    return methods;
}

// The methods the server does not implement on any path: 501, before the path is looked at.
bool Unimplemented(const QByteArray& method) {
    return method == "PATCH" || method == "OPTIONS";
}

// What the bench is: its run state and ports, each module's counters and fault rules. A request that is refused must
// leave all of it as it was.
QJsonObject Observed(THttpClient& client) {
    QJsonObject seen;
    const QJsonObject state = client.Get(QStringLiteral("/api/v1/state")).body;
    seen.insert(QStringLiteral("running"), state.value(QStringLiteral("running")));
    seen.insert(QStringLiteral("inputs"), state.value(QStringLiteral("inputs")));
    for (int module = 1; module <= TBench::kModules; ++module) {
        const QString base = QStringLiteral("/api/v1/modules/%1/").arg(module);
        seen.insert(base + QStringLiteral("open"), Module(state, module - 1).value(QStringLiteral("open")));
        seen.insert(base + QStringLiteral("counters"), client.Get(base + QStringLiteral("counters")).body);
        seen.insert(base + QStringLiteral("faults"), client.Get(base + QStringLiteral("faults")).body);
    }
    return seen;
}

// A request the table does not route to an operation is answered as documented (501 for a method the server does
// not implement, 404 for a path outside the table, 405 with the path's methods, 400 on the live feed without an
// upgrade), a HEAD on a GET path as the GET without its body, and nothing of a running bench changes.
TEST_F(ControlServerPtyTest, EveryMethodOnEveryPathGetsItsDocumentedAnswerAndUnroutedOnesChangeNothing) {
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    const QJsonObject before = Observed(*client);
    ASSERT_EQ(before.value(QStringLiteral("running")), true);
    int refused = 0;
    for (const TDocumentedPath& documented : DocumentedPaths()) {
        const QList<QByteArray> allowed = documented.allow.split(',');
        for (const QByteArray& method : Methods()) {
            SCOPED_TRACE(method.toStdString() + " " + documented.path);
            const bool takes =
                std::any_of(allowed.begin(), allowed.end(), [&](const QByteArray& m) { return m.trimmed() == method; });
            if (takes && method != "GET" && method != "HEAD") {
                continue; // an operation that changes the bench: tested with its own rows
            }
            const THttpReply reply = client->Send(method, QString::fromLatin1(documented.path));
            if (takes) {
                EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
                EXPECT_EQ(reply.raw.isEmpty(), method == "HEAD");
                continue;
            }
            ++refused;
            if (Unimplemented(method)) {
                EXPECT_EQ(reply.status, 501) << reply.raw.toStdString();
                EXPECT_EQ(reply.allow, QByteArray());
                EXPECT_TRUE(reply.Error().startsWith(QLatin1String("The method"))) << reply.Error().toStdString();
                continue;
            }
            if (documented.allow.isEmpty()) {
                EXPECT_EQ(reply.status, 400) << reply.raw.toStdString();
                EXPECT_EQ(reply.allow, QByteArray());
                continue;
            }
            EXPECT_EQ(reply.status, 405) << reply.raw.toStdString();
            EXPECT_EQ(reply.allow, documented.allow);
            if (method != "HEAD") {
                EXPECT_EQ(reply.Error(),
                          QStringLiteral("The path \"%1\" takes %2 only.")
                              .arg(QLatin1String(documented.path), QString::fromLatin1(documented.allow)));
            }
        }
    }
    for (const char* path : NearMisses()) {
        for (const QByteArray& method : Methods()) {
            SCOPED_TRACE(method.toStdString() + " " + path);
            const THttpReply reply = client->Send(method, QString::fromLatin1(path));
            ++refused;
            if (Unimplemented(method)) {
                EXPECT_EQ(reply.status, 501) << reply.raw.toStdString();
                continue;
            }
            EXPECT_EQ(reply.status, 404) << reply.raw.toStdString();
            EXPECT_EQ(reply.allow, QByteArray());
            if (method != "HEAD") {
                EXPECT_TRUE(reply.Error().startsWith(QLatin1String("There is"))) << reply.Error().toStdString();
            }
        }
    }
    EXPECT_GT(refused, 100);
    EXPECT_EQ(Observed(*client), before);
}

// The sentence of a path outside the table names every path of it, once, in the documented order.
TEST_F(ControlServerPtyTest, AnUnknownPathIsAnsweredWithEveryPathOfTheInterface) {
    const THttpReply reply = client->Get(QStringLiteral("/api/v1/nothing"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.Error(), QStringLiteral("There is nothing at \"/api/v1/nothing\"; the control interface lies under "
                                            "/api/v1 (state, network, event, start, stop, diagram, energy, live, "
                                            "modules/{1|2}/log, modules/{1|2}/exchange, modules/{1|2}/counters, "
                                            "modules/{1|2}/faults), the metrics at /metrics, the web page at /."));
}

// A read with "wait" is held until a row past its "from" exists: a master that asks late is answered within 50 ms
// of its reply, one that never asks at the time given, and a wrong "wait" is a 400 naming it.
TEST_F(ControlServerPtyTest, AWaitingReadIsAnsweredAsTheRowArrivesOrAtItsTime) {
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/start")).status, 200);
    struct TCase {
        const char* name;
        QString path; // without from and wait
        bool rows;    // the exchange's rows, else the log's lines
    };
    const std::vector<TCase> cases = {
        {"exchange", QStringLiteral("/api/v1/modules/1/exchange"), true},
        {"log", QStringLiteral("/api/v1/modules/1/log"), false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        const QString items = row.rows ? QStringLiteral("rows") : QStringLiteral("lines");
        const qint64 next = Get(row.path + QStringLiteral("?from=0")).value(QStringLiteral("next")).toInteger();
        // A master 300 ms late.
        QElapsedTimer clock;
        clock.start();
        qint64 asked_at = -1;
        QTimer::singleShot(300, [&] {
            asked_at = clock.elapsed();
            line_1.Send(BuildRequest(1, 0x03, 0));
        });
        const QJsonObject answer = Get(row.path + QStringLiteral("?from=%1&wait=5000").arg(next));
        const qint64 answered_at = clock.elapsed();
        ASSERT_GE(asked_at, 0);
        EXPECT_LT(answered_at - asked_at, 50);
        EXPECT_FALSE(answer.value(items).toArray().isEmpty());
        ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
        PumpFor(50);

        // Nothing comes: answered empty once the time is out.
        const qint64 now_next = Get(row.path + QStringLiteral("?from=0")).value(QStringLiteral("next")).toInteger();
        clock.restart();
        const QJsonObject empty = Get(row.path + QStringLiteral("?from=%1&wait=200").arg(now_next));
        EXPECT_GE(clock.elapsed(), 200);
        EXPECT_LT(clock.elapsed(), 400);
        EXPECT_TRUE(empty.value(items).toArray().isEmpty());
        EXPECT_EQ(empty.value(QStringLiteral("next")).toInteger(), now_next);

        for (const QString& wait :
             {QStringLiteral("30001"), QStringLiteral("-1"), QStringLiteral("abc"), QStringLiteral("10&wait=20")}) {
            const THttpReply refused = client->Get(row.path + QStringLiteral("?from=0&wait=") + wait);
            EXPECT_EQ(refused.status, 400) << wait.toStdString();
            EXPECT_TRUE(refused.Error().contains(QLatin1String("\"wait\""))) << refused.Error().toStdString();
        }
    }
}
