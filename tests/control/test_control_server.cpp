// The control server on 127.0.0.1 with a real HTTP client, over a bench without a line: network changes read back,
// refusals that change nothing, the token, the listen option.
#include <memory>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QLocale>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "control/control_options.h"
#include "control/control_server.h"
#include "control/json/control_json.h"
#include "control/json/view_json.h"
#include "model/result_rows.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"

namespace {

// Two ports that no machine has, each its own device: on Windows a port is COM and its number, so they are high
// numbers there (any other name is COM1 for both).
#ifdef _WIN32
const std::array<QString, TBench::kModules> kMissingPorts = {QStringLiteral("COM201"), QStringLiteral("COM202")};
#else
const std::array<QString, TBench::kModules> kMissingPorts = {QStringLiteral("/dev/talven-missing-port-1"),
                                                             QStringLiteral("/dev/talven-missing-port-2")};
#endif

// The index counts from 0 while the paths of the API count modules from 1, so index 0 is the
// module of /api/v1/modules/1. An index outside the array gives an empty object rather than a
// crash.
QJsonObject Module(const QJsonObject& state, int index) {
    return state.value(QStringLiteral("modules")).toArray().at(index).toObject();
}

// Reads inputs.<method>.<name>, for example inputs.load.u_ab. A missing field and a value that is
// not a string both come back as an empty QString, so comparing with an empty text cannot tell an
// empty cell from an absent one.
QString Cell(const QJsonObject& state, const char* method, const char* name) {
    return state.value(QStringLiteral("inputs"))
        .toObject()
        .value(QLatin1String(method))
        .toObject()
        .value(QLatin1String(name))
        .toString();
}

// A bench at its start-up network, its control without a window, and the server on a free port of 127.0.0.1.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        // Port 0 lets the system choose a free port, and Listen returns the one it got. The client
        // is made last because it needs that number.
        port = server.Listen(QHostAddress::LocalHost, 0, QString()).Value();
        ASSERT_NE(port, 0);
        client = std::make_unique<THttpClient>(port);
    }

    QJsonObject State() {
        const THttpReply reply = client->Get(QStringLiteral("/api/v1/state"));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one. After a failure the caller goes on with whatever body
        // came.
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body;
    }

    // The order of these members matters: the control is built from the bench and the server from
    // the control, and they are destroyed in the reverse order, the client first.
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    quint16 port = 0;
    std::unique_ptr<THttpClient> client;
};

// The change as the body below means it, applied by hand to a second bench: the server must reach the same state.
TNetworkChange ExpectedChange() {
    // The JSON numbers appear here as the texts the cells should hold: 11000 becomes "11000". The
    // frequency 49.5 is split into its two fields, the whole part "49" and the hundredths "50",
    // since 0.5 is 50 hundredths.
    TNetworkChange change;
    change.cells = {{TInputCell::LoadVoltageAbValue, "11000"},
                    {TInputCell::LoadImpedanceAValue, "600.5"},
                    {TInputCell::LoadImpedanceBAngle, "-30"}};
    change.frequency_whole = "49";
    change.frequency_hundredths = "50";
    change.constant = "1000";
    return change;
}

TEST_F(ControlServerTest, NetworkChangeIsAppliedAndReadBack) {
    // The state before the change is kept for the last check of this test, which compares the
    // modules' segments with it.
    const QJsonObject before = State();
    const THttpReply reply = client->Post(
        QStringLiteral("/api/v1/network"),
        R"({"load": {"u_ab": 11000, "z_a": "600.5", "z_b_angle": -30}, "frequency": 49.5, "constant": 1000})");
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(reply.Error(), QString());

    // A separate bench, so that the change made by hand cannot touch the one behind the server. It
    // starts from the same inputs, ports and addresses, so any difference in the JSON comes from
    // the way the server read the body.
    TBench reference_bench{TBench::TThreads::Caller};
    TStationControl reference{reference_bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    const TApplyResult expected = reference.SetNetwork(ExpectedChange());
    ASSERT_EQ(expected.error, "");
    const QJsonObject expected_json = ApplyResultToJson(expected);
    EXPECT_EQ(reply.body.value(QStringLiteral("parameter_log")), expected_json.value(QStringLiteral("parameter_log")));
    EXPECT_EQ(reply.body.value(QStringLiteral("results")), expected_json.value(QStringLiteral("results")));
    // Two empty logs would also compare equal, so the log is checked to hold something.
    EXPECT_FALSE(reply.body.value(QStringLiteral("parameter_log")).toArray().isEmpty());

    const QJsonObject state = State();
    QJsonObject expected_state = ViewToJson(reference.View());
    // The states are compared as whole objects, so the null scenario that the server reports has
    // to be put into the expected one by hand.
    expected_state.insert(QStringLiteral("scenario"), QJsonValue()); // no scenario runs here
    EXPECT_EQ(state, expected_state);
    EXPECT_EQ(Cell(state, "load", "u_ab"), QStringLiteral("11000"));
    EXPECT_EQ(Cell(state, "load", "z_a"), QStringLiteral("600.5"));
    EXPECT_EQ(Cell(state, "load", "z_b_angle"), QStringLiteral("-30"));
    EXPECT_EQ(state.value(QStringLiteral("frequency")).toObject().value(QStringLiteral("hundredths")), "50");
    EXPECT_EQ(state.value(QStringLiteral("constant")), "1000");
    EXPECT_EQ(state.value(QStringLiteral("parameter_log")), reply.body.value(QStringLiteral("parameter_log")));
    // Agreement with the reference does not show that anything moved, as both could have stayed at
    // the start. Each module's segment must therefore differ from the one read before the request.
    for (int k = 0; k < TBench::kModules; ++k) {
        EXPECT_NE(Module(state, k).value(QStringLiteral("measurement_segment")),
                  Module(before, k).value(QStringLiteral("measurement_segment")));
    }
}

TEST_F(ControlServerTest, CellTextsAreTakenExactlyAsTyped) {
    // Texts pass through unchanged, unlike JSON numbers: the outer blanks and the comma stay, a
    // word is accepted, an empty text empties the cell, and "1e3" is not rewritten as 1000.
    const THttpReply reply = client->Post(QStringLiteral("/api/v1/network"),
                                          R"({"load": {"u_ab": " 10 000,5 ", "z_a_angle": "десять", "u_bc": ""},
                                              "current": {"i_a": "1e3"}})");
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    const QJsonObject state = State();
    EXPECT_EQ(Cell(state, "load", "u_ab"), QStringLiteral(" 10 000,5 "));
    EXPECT_EQ(Cell(state, "load", "z_a_angle"), QStringLiteral("десять"));
    EXPECT_EQ(Cell(state, "load", "u_bc"), QString());
    EXPECT_EQ(Cell(state, "current", "i_a"), QStringLiteral("1e3"));
    // The body fills a cell of the current method but names no method, so the method is still
    // load.
    EXPECT_EQ(state.value(QStringLiteral("method")), "load");
}

// Beside the texts the window shows, the state gives scripts the results with their row labels, the frequency in
// hertz and each module's request status as booleans and an ISO 8601 time (nulls before any request).
TEST_F(ControlServerTest, StateGivesScriptsLabelsNumbersAndBooleans) {
    // 49.5 has an exact binary form, so the hertz value can be compared below without a tolerance.
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/network"), R"({"frequency": 49.5})").status, 200);
    const QJsonObject state = State();
    const QJsonArray rows = state.value(QStringLiteral("result_rows")).toArray();
    // Fatal, because the checks below read row 0 and mean nothing without it.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.at(0).toObject().value(QStringLiteral("label")).toString(),
              QString::fromStdString(GetElectroParam(kResultRowCodes[0])));
    // The labelled rows and the plain table must carry the same figures: the sum of row 0 is the
    // first column of results row 0.
    EXPECT_EQ(rows.at(0).toObject().value(QStringLiteral("sum")),
              state.value(QStringLiteral("results")).toArray().at(0).toArray().at(0));
    EXPECT_EQ(state.value(QStringLiteral("frequency")).toObject().value(QStringLiteral("hertz")).toDouble(), 49.5);
    const QJsonObject request = Module(state, 0).value(QStringLiteral("request")).toObject();
    // isNull holds for a JSON null but not for an absent field, so these checks also prove that
    // the fields are there.
    EXPECT_TRUE(request.value(QStringLiteral("gps")).isNull());
    EXPECT_TRUE(request.value(QStringLiteral("device_time")).isNull());
    EXPECT_TRUE(state.value(QStringLiteral("scenario")).isNull());
}

// The method reads a cell that holds no number as its default, as the window does; the answer says so, cell by cell.
TEST_F(ControlServerTest, CellsThatAreNoNumbersAreNamedWithTheValueTakenInstead) {
    struct TCase {
        const char* what;
        QByteArray body;
        std::vector<std::pair<QString, double>> warned; // cell and value used
    };
    // The cases run in order on one bench and the method carries over: the third body names none
    // and relies on "current" set by the cases before it. In the first, "7,5" counts as a number,
    // so a decimal comma gives no warning. In the fourth, u_ca_angle held 120 just before, yet the
    // value used is -240, so the replacement is a default and not the cell's former content.
    const std::vector<TCase> cases = {
        {"numbers only", R"({"method": "current", "current": {"i_a": 12.5, "i_c": "7,5"}})", {}},
        {"a word", R"({"method": "current", "current": {"i_a": "abc", "i_c": 7}})", {{"current.i_a", 10}}},
        {"a number with a tail and an empty cell",
         R"({"current": {"i_a": "12,5x", "angle_ia_uab": ""}})",
         {{"current.i_a", 10}, {"current.angle_ia_uab", -30}}},
        {"the load method's cells",
         R"({"method": "load", "load": {"u_ca_angle": "x", "z_b": "?"}})",
         {{"load.u_ca_angle", -240}, {"load.z_b", 577}}},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.what);
        const THttpReply reply = client->Post(QStringLiteral("/api/v1/network"), row.body);
        ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
        const QJsonArray warnings = reply.body.value(QStringLiteral("warnings")).toArray();
        // Fatal, since the loop below indexes row.warned by the position of the warning and would
        // run past its end if there were more warnings than expected. The comparison by position
        // also fixes the order of the warnings.
        ASSERT_EQ(warnings.size(), static_cast<qsizetype>(row.warned.size())) << reply.raw.toStdString();
        for (qsizetype k = 0; k < warnings.size(); ++k) {
            const QJsonObject warning = warnings.at(k).toObject();
            EXPECT_EQ(warning.value(QStringLiteral("cell")).toString(), row.warned[static_cast<std::size_t>(k)].first);
            EXPECT_EQ(warning.value(QStringLiteral("value_used")).toDouble(),
                      row.warned[static_cast<std::size_t>(k)].second);
            EXPECT_TRUE(warning.value(QStringLiteral("warning")).toString().contains(QLatin1String("not a number")));
        }
        // Put right again for the next case.
        ASSERT_EQ(client
                      ->Post(QStringLiteral("/api/v1/network"),
                             R"({"current": {"i_a": 10, "i_c": 10, "angle_ia_uab": -30},
                                 "load": {"u_ca_angle": 120, "z_b": 577}})")
                      .status,
                  200);
    }
}

// A number is written as an operator of the server's locale types it: that locale's decimal separator, but ASCII
// signs and digits, which the methods read.
TEST_F(ControlServerTest, NumbersAreWrittenWithTheLocalesDecimalSeparator) {
    // A body goes to a server of the given language; name is the load cell to read back and cell
    // the exact text expected in it.
    struct TCase {
        QLocale::Language language;
        const char* body;
        const char* name;
        QString cell;
    };
    // The Swedish locale has its own minus sign, U+2212, so its row shows that the ASCII sign is
    // written instead. The value 0.00001 comes out in exponent form as "1e-05", while 123456789
    // keeps all its digits, with neither an exponent nor the German group dots.
    const std::vector<TCase> cases = {
        {QLocale::C, R"({"load": {"u_ab": 0.5}})", "u_ab", QStringLiteral("0.5")},
        {QLocale::German, R"({"load": {"u_ab": -120.25}})", "u_ab", QStringLiteral("-120,25")},
        {QLocale::Swedish, R"({"load": {"u_ab": -5.5}})", "u_ab", QStringLiteral("-5,5")},
        {QLocale::C, R"({"load": {"u_ab": 0.00001}})", "u_ab", QStringLiteral("1e-05")},
        {QLocale::German, R"({"load": {"u_ab": 380, "z_a": 123456789}})", "z_a", QStringLiteral("123456789")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.body);
        // A second server over the same control, alive for one case. State reads through the
        // fixture's server, so the text checked is the one held by the shared control and not
        // something the local server formats for its own answer.
        TControlServer local_server(control, QLocale(c.language));
        THttpClient local_client(local_server.Listen(QHostAddress::LocalHost, 0, QString()).Value());
        const THttpReply reply = local_client.Post(QStringLiteral("/api/v1/network"), c.body);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString(); // a change the method fails on is not written
        EXPECT_EQ(Cell(State(), "load", c.name), c.cell);
    }
}

// What the state must keep after a refused request.
enum class TKept { WholeState, ModuleSegments };

// One request and the refusal expected for it. The last two fields have initialisers, so a row
// that needs no special headers can end after error_part.
struct TBadRequest {
    const char* name;
    QByteArray verb;
    QString path;
    QByteArray body;
    int status;
    const char* error_part; // a part of the error sentence; after 405 also the Allow header
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    TKept kept = TKept::WholeState;
};

// Fills a valid body up to size bytes with spaces, which JSON allows after the value, so that only
// the length can be the reason for a refusal. The text itself takes 18 bytes: size 20 adds two
// spaces, and size must not be below 18.
QByteArray PaddedBody(qsizetype size) {
    QByteArray body = R"({"constant": 1234})";
    return body + QByteArray(size - body.size(), ' ');
}

std::vector<TBadRequest> BadRequests() {
    const QString state = QStringLiteral("/api/v1/state");
    const QString network = QStringLiteral("/api/v1/network");
    const QString event = QStringLiteral("/api/v1/event");
    const QString log = QStringLiteral("/api/v1/modules/1/log");
    const QString exchange = QStringLiteral("/api/v1/modules/1/exchange");
    const QString diagram = QStringLiteral("/api/v1/diagram");
    const QString metrics = QStringLiteral("/metrics");
    // A valid change: in the rows that add a foreign Origin or Host, only the header can cause the
    // 403.
    const QByteArray change = R"({"constant": 1234})";
    // A complete and valid event, so the 409 of its row comes from the bench being stopped and not
    // from the body.
    const QByteArray sag = R"({"kind": "sag", "phase": "AB", "duration": 5, "extremum": 100})";
    // Well-formed numbers within the range of a cell, so the request passes the checks of the body
    // and fails only in the method, with 422 instead of 400.
    const QByteArray zero_loads = R"({"load": {"z_a": 0, "z_b": 0, "z_c": 0}})";
    // Several rows fix an order or a limit. OPTIONS on an unknown path gives 501 and not 404, so
    // the verb is judged before the path. Width 99 and height 4001 lie one step outside the range.
    // "1e400" is a text, so it is accepted as a cell and fails later, in the method, as a double
    // ends near 1.8e308. %0A and %20 decode to a line feed and a blank, which must not be dropped
    // around a number.
    return {
        {"malformed JSON", "POST", network, R"({"load": {"u_ab": 1)", 400, "not valid JSON"},
        {"body not an object", "POST", network, "[1, 2]", 400, "JSON object"},
        {"empty network body", "POST", network, "", 400, "not valid JSON"},
        {"wrong type of a switch", "POST", network, R"({"no_phase_data": "yes"})", 400, "no_phase_data"},
        {"wrong type of a cell", "POST", network, R"({"load": {"u_ab": true}})", 400, "load.u_ab"},
        {"unknown cell", "POST", network, R"({"load": {"u_xy": 1}})", 400, "load.u_xy"},
        {"unknown field", "POST", network, R"({"voltage": 1, "constant": 700})", 400, "voltage"},
        {"number out of range", "POST", network, R"({"constant": 10000})", 400, "constant"},
        {"cell beyond 1e12", "POST", network, R"({"load": {"u_ab": 1e13}})", 400, "load.u_ab"},
        {"missing field of an event", "POST", event, R"({"kind": "sag", "phase": "AB", "duration": 5})", 400,
         "extremum"},
        {"event duration out of range", "POST", event,
         R"({"kind": "sag", "phase": "AB", "duration": 0, "extremum": 1})", 400, "duration"},
        {"unknown field of start", "POST", QStringLiteral("/api/v1/start"), R"({"now": true})", 400, "now"},
        {"method failing", "POST", network, zero_loads, 422, "Division by zero"},
        {"cell text beyond the range of a double", "POST", network, R"({"load": {"z_a": "1e400"}})", 422,
         "Floating point overflow"},
        {"body over 64 KiB", "POST", network, PaddedBody(TControlServer::kLargestBody + 1), 413, "64"},
        {"unknown path", "GET", QStringLiteral("/api/v1/nothing"), "", 404, "/api/v1/nothing"},
        {"other version", "GET", QStringLiteral("/api/v2/state"), "", 404, "/api/v2/state"},
        {"wrong verb on network", "GET", network, "", 405, "POST"},
        {"wrong verb on state", "DELETE", state, "", 405, "GET, HEAD"},
        {"wrong verb on a log", "POST", log, "", 405, "GET, HEAD"},
        {"module 3", "GET", QStringLiteral("/api/v1/modules/3/log"), "", 404, "module \"3\""},
        {"module 0", "GET", QStringLiteral("/api/v1/modules/0/counters"), "", 404, "module \"0\""},
        {"negative line number", "GET", log + QStringLiteral("?from=-1"), "", 400, "from"},
        {"line number not a number", "GET", log + QStringLiteral("?from=abc"), "", 400, "from"},
        {"line number twice", "GET", log + QStringLiteral("?from=1&from=2"), "", 400, "from"},
        {"line number with a line feed", "GET", log + QStringLiteral("?from=1%0A"), "", 400, "from"},
        {"unknown parameter", "GET", log + QStringLiteral("?since=1"), "", 400, "since"},
        {"event while stopped", "POST", event, sag, 409, "only while"},
        {"wrong verb on the diagram", "POST", diagram, "", 405, "GET, HEAD"},
        {"wrong verb on the energy", "DELETE", QStringLiteral("/api/v1/energy"), "", 405, "GET, HEAD"},
        {"wrong verb on an exchange", "POST", exchange, "", 405, "GET, HEAD"},
        {"exchange of module 3", "GET", QStringLiteral("/api/v1/modules/3/exchange"), "", 404, "module \"3\""},
        {"exchange row number not a number", "GET", exchange + QStringLiteral("?from=x"), "", 400, "from"},
        {"unknown parameter of an exchange", "GET", exchange + QStringLiteral("?since=1"), "", 400, "since"},
        {"diagram narrower than 100", "GET", diagram + QStringLiteral("?width=99"), "", 400, "width"},
        {"diagram higher than 4000", "GET", diagram + QStringLiteral("?height=4001"), "", 400, "height"},
        {"diagram width twice", "GET", diagram + QStringLiteral("?width=200&width=300"), "", 400, "width"},
        {"diagram width not whole", "GET", diagram + QStringLiteral("?width=300.5"), "", 400, "width"},
        {"unknown parameter of the diagram", "GET", diagram + QStringLiteral("?scale=2"), "", 400, "scale"},
        {"parameter of the energy", "GET", QStringLiteral("/api/v1/energy?from=1"), "", 400, "from"},
        {"request of a web page", "POST", network, change, 403, "Origin", {{"Origin", "http://example.com"}}},
        {"foreign host name", "POST", network, change, 403, "evil.example", {{"Host", "evil.example:80"}}},
        {"wrong verb on metrics", "POST", metrics, "", 405, "GET, HEAD"},
        {"parameter on metrics", "GET", metrics + QStringLiteral("?name=talven_up"), "", 400, "name"},
        {"metrics for a web page", "GET", metrics, "", 403, "Origin", {{"Origin", "http://example.com"}}},
        {"metrics for a foreign host name", "GET", metrics, "", 403, "evil.example", {{"Host", "evil.example"}}},
        {"constant text with a line feed", "POST", network, R"({"constant": "999\n"})", 400, "constant"},
        {"frequency text with a line feed", "POST", network, R"({"frequency": {"whole": "5\n"}})", 400,
         "frequency.whole"},
        {"event duration text with a line feed", "POST", event,
         R"({"kind": "sag", "phase": "AB", "duration": "50\n", "extremum": 100})", 400, "duration"},
        {"line number after a blank", "GET", log + QStringLiteral("?from=%205"), "", 400, "from"},
        {"diagram width with a sign", "GET", diagram + QStringLiteral("?width=+100"), "", 400, "width"},
        {"diagram width after a blank", "GET", diagram + QStringLiteral("?width=%20100"), "", 400, "width"},
        {"diagram height with a line feed", "GET", diagram + QStringLiteral("?height=100%0A"), "", 400, "height"},
        {"Host with a fragment after it", "GET", state, "", 400, "Host", {{"Host", "localhost/#"}}},
        {"Host with a query after it", "GET", state, "", 400, "Host", {{"Host", "127.0.0.1:80/?x"}}},
        {"unknown method", "PATCH", state, "", 501, "\"PATCH\" is not implemented"},
        {"unknown method on an unknown path", "OPTIONS", QStringLiteral("/api/v1/nothing"), "", 501, "OPTIONS"},
    };
}

// Without the fields that tell nothing about the refusal.
QJsonObject Kept(const QJsonObject& state, TKept kept) {
    if (kept == TKept::WholeState) {
        return state;
    }
    QJsonObject segments;
    for (int k = 0; k < TBench::kModules; ++k) {
        const QJsonObject module = Module(state, k);
        segments.insert(QString::number(k), QJsonArray{module.value(QStringLiteral("measurement_segment")),
                                                       module.value(QStringLiteral("phase_segment")),
                                                       module.value(QStringLiteral("active_pulses_per_second"))});
    }
    return segments;
}

TEST_F(ControlServerTest, BadRequestsAreRefusedWithASentenceAndChangeNothing) {
    for (const TBadRequest& bad : BadRequests()) {
        SCOPED_TRACE(bad.name);
        // Read anew for every row, so a row that did change something fails alone and does not
        // make the rows after it fail too.
        const QJsonObject before = State();
        // Send is used instead of Get or Post because the rows bring their own verbs, such as
        // PATCH, and their own headers for a single request.
        const THttpReply reply = client->Send(bad.verb, bad.path, bad.body, bad.headers);
        EXPECT_EQ(reply.status, bad.status) << reply.raw.toStdString();
        EXPECT_EQ(reply.content_type, "application/json");
        // Fatal, because the error sentence checked below is read from the JSON object.
        ASSERT_TRUE(reply.is_object) << reply.raw.toStdString();
        // A sentence, or the method's own text as the window shows it.
        EXPECT_TRUE(reply.Error().endsWith(QLatin1Char('.')) || (bad.status == 422 && !reply.Error().isEmpty()))
            << reply.Error().toStdString();
        EXPECT_TRUE(reply.Error().contains(QLatin1String(bad.error_part))) << reply.Error().toStdString();
        // For 405 the error part is also the whole Allow value, such as "GET, HEAD", compared
        // exactly. With other statuses the header must be absent, which the client reports as an
        // empty array.
        EXPECT_EQ(reply.allow, bad.status == 405 ? QByteArray(bad.error_part) : QByteArray());
        EXPECT_EQ(Kept(State(), bad.kept), Kept(before, bad.kept));
    }
}

// A change the method fails on answers with the method's own log, table and error, and changes nothing: not the
// cells, not the parameter log or results table the state shows, not the modules.
TEST_F(ControlServerTest, AFailingMethodAnswersWithItsLogAndResultsAndChangesNothing) {
    const QJsonObject before = State();
    const THttpReply reply =
        client->Post(QStringLiteral("/api/v1/network"), R"({"load": {"z_a": 0, "z_b": 0, "z_c": 0}})");
    // The answer must still be the full JSON of the method's result, not only an error sentence:
    // the log and the table are read from it below.
    ASSERT_EQ(reply.status, 422);
    EXPECT_EQ(reply.Error(), QStringLiteral("Division by zero"));
    EXPECT_FALSE(reply.body.value(QStringLiteral("parameter_log")).toArray().isEmpty());
    EXPECT_TRUE(reply.body.value(QStringLiteral("results")).isArray());
    const QJsonObject after = State();
    EXPECT_EQ(after, before);
    // Equality with the earlier state would also hold if an error had stood there already, so the
    // empty text is checked by itself. An absent field would fail here, because undefined is not
    // equal to an empty string.
    EXPECT_EQ(after.value(QStringLiteral("error")), QString());
    EXPECT_EQ(Cell(after, "load", "z_a"), Cell(before, "load", "z_a"));
}

TEST_F(ControlServerTest, BodyOfExactly64KiBIsTaken) {
    // The counterpart of the row "body over 64 KiB": one byte more gives 413. Reading the constant
    // back shows that the padded body was parsed and applied, not merely let through.
    const THttpReply reply = client->Post(QStringLiteral("/api/v1/network"), PaddedBody(TControlServer::kLargestBody));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    EXPECT_EQ(State().value(QStringLiteral("constant")), "1234");
}

// A port that cannot be opened: 409 with the port's own error, and both modules closed again.
TEST_F(ControlServerTest, StartWithAPortThatCannotBeOpenedIsRefused) {
    for (int k = 0; k < TBench::kModules; ++k) {
        // An empty wait function for each module, so that repeated attempts to open a port take no
        // real time in the test.
        bench.SetRetryWait(k, [](int) {});
    }
    // Sent without a body. The network path answers 400 to an empty body, but here the request
    // gets as far as the port, as the 409 with the port's name shows.
    const THttpReply reply = client->Post(QStringLiteral("/api/v1/start"));
    EXPECT_EQ(reply.status, 409) << reply.raw.toStdString();
    // The error names the first of the two missing ports, so the start is seen to fail at module
    // 1.
    EXPECT_TRUE(reply.Error().contains(kMissingPorts[0])) << reply.Error().toStdString();
    const QJsonObject state = State();
    // Compared with false directly and not through toBool, which would also give false for a field
    // that is not there.
    EXPECT_EQ(state.value(QStringLiteral("running")), false);
    EXPECT_EQ(Module(state, 0).value(QStringLiteral("open")), false);
    // Nothing runs, so Stop is refused as the bench refuses it.
    const THttpReply stop = client->Post(QStringLiteral("/api/v1/stop"), "{}");
    EXPECT_EQ(stop.status, 409) << stop.raw.toStdString();
    EXPECT_TRUE(stop.Error().contains(QLatin1String("not running"))) << stop.Error().toStdString();
}

TEST_F(ControlServerTest, ModuleReadsNameTheirModule) {
    // The number in the path counts from 1 and comes back unchanged in the field module. Two
    // different modules are asked, so an answer that always named the same one would fail.
    const THttpReply counters = client->Get(QStringLiteral("/api/v1/modules/2/counters"));
    ASSERT_EQ(counters.status, 200);
    EXPECT_EQ(counters.body.value(QStringLiteral("module")), 2);
    EXPECT_EQ(counters.body.value(QStringLiteral("short_replies")), 0);
    const THttpReply log = client->Get(QStringLiteral("/api/v1/modules/1/log?from=7"));
    ASSERT_EQ(log.status, 200);
    EXPECT_EQ(log.body.value(QStringLiteral("module")), 1);
    // The answer repeats the line asked for, 7, even though the log has no such line; next is the
    // number to go on from.
    EXPECT_EQ(log.body.value(QStringLiteral("from")), 7);
    EXPECT_EQ(log.body.value(QStringLiteral("next")), 0); // nothing logged: the log begins anew at 0
    EXPECT_TRUE(log.body.value(QStringLiteral("lines")).toArray().isEmpty());
}

// ---- The token

TEST_F(ControlServerTest, WithATokenEveryRequestMustCarryIt) {
    // A second server over the control of the fixture. The fixture's own server has no token, so
    // State can still look at the constant after each refusal.
    TControlServer guarded(control, QLocale::c());
    const quint16 guarded_port = guarded.Listen(QHostAddress::LocalHost, 0, QStringLiteral("s3cret-Token")).Value();
    THttpClient guarded_client(guarded_port);
    const QByteArray change = R"({"constant": 4321})";
    struct TCase {
        const char* authorization;
        int status;
    };
    // Besides a missing header and a wrong token, the near misses count: the token cut short by
    // one letter, the token with more text after it, a change of case, another scheme, and the
    // token with no scheme. A comparison by prefix or without regard to case would let some of
    // them through.
    const std::vector<TCase> refused = {
        {nullptr, 401},
        {"Bearer wrong", 401},
        {"Bearer s3cret-Toke", 401},
        {"Bearer s3cret-Token-and-more", 401},
        {"Bearer s3cret-token", 401},
        {"Basic s3cret-Token", 401},
        {"s3cret-Token", 401},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.authorization ? c.authorization : "no header");
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        // A null entry sends no Authorization header at all, which is a different case from an
        // empty one.
        if (c.authorization) {
            headers.emplace_back("Authorization", c.authorization);
        }
        const THttpReply reply = guarded_client.Send("POST", QStringLiteral("/api/v1/network"), change, headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.content_type, "application/json");
        EXPECT_TRUE(reply.Error().contains(QLatin1String("Authorization"))) << reply.raw.toStdString();
        // 500 is the constant of the start-up network, so the 4321 in the refused body has not
        // been applied.
        EXPECT_EQ(State().value(QStringLiteral("constant")), "500");
    }
    const THttpReply unknown = guarded_client.Get(QStringLiteral("/api/v1/nothing"));
    EXPECT_EQ(unknown.status, 401); // nothing about the paths before the token
    EXPECT_EQ(guarded_client.Get(QStringLiteral("/metrics")).status, 401);

    // From here on this client sends the header with every request, so the same change that was
    // refused above now succeeds. The earlier loop passed its headers for one request at a time,
    // which is why none of them remains.
    guarded_client.SetHeader("Authorization", "Bearer s3cret-Token");
    EXPECT_EQ(guarded_client.Post(QStringLiteral("/api/v1/network"), change).status, 200);
    EXPECT_EQ(State().value(QStringLiteral("constant")), "4321");
    const THttpReply metrics = guarded_client.Get(QStringLiteral("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.content_type, "text/plain; version=0.0.4; charset=utf-8");
    // The line feeds on both sides make this match a whole line of the metrics text, not a longer
    // name or value that merely contains it.
    EXPECT_TRUE(metrics.raw.contains("\ntalven_up 1\n")) << metrics.raw.toStdString();
    // The scheme's name is not case-sensitive; the token is.
    THttpClient lower_case(guarded_port);
    // Only the scheme differs in case from the accepted header; the token is the same to the
    // letter.
    lower_case.SetHeader("Authorization", "bearer s3cret-Token");
    EXPECT_EQ(lower_case.Get(QStringLiteral("/api/v1/state")).status, 200);
}

// Loopback without a token is accepted, as the fixture shows, but every-interface listening is
// not. One server object is used throughout: a refused Listen leaves it idle, so it can be tried
// again.
TEST(ControlServerListen, AnAddressBeyondLoopbackNeedsAToken) {
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    TControlServer open_server(control);
    const TResult<quint16> open = open_server.Listen(QHostAddress::AnyIPv4, 0, QString());
    // Fatal, since the error text read next exists only when Listen has failed.
    ASSERT_FALSE(open.Ok()) << "listened on every address without a token";
    EXPECT_NE(open.Error().text.find("token"), std::string::npos) << open.Error().text;
    EXPECT_FALSE(open_server.IsListening());
    // A token with a blank in it is refused even on loopback, where no token would have been
    // needed.
    EXPECT_FALSE(open_server.Listen(QHostAddress::LocalHost, 0, QStringLiteral("two words")).Ok());
    const TResult<quint16> guarded = open_server.Listen(QHostAddress::AnyIPv4, 0, QStringLiteral("token"));
    ASSERT_TRUE(guarded.Ok());
    EXPECT_NE(guarded.Value(), 0);
    // The same call succeeds on a new server, so what refuses it here is that this one is already
    // listening.
    EXPECT_FALSE(open_server.Listen(QHostAddress::LocalHost, 0, QString()).Ok());
}

// ---- Options

TEST(ControlOptions, ListenAddressAndPortAreRead) {
    struct TGood {
        const char* text;
        QHostAddress address;
        quint16 port;
    };
    // A port alone means the IPv4 loopback address. An IPv6 address needs brackets to keep its
    // colons apart from the one before the port. Port 0 is accepted, also as "00000", and 65535 is
    // the highest.
    const std::vector<TGood> good = {
        {"8080", QHostAddress(QHostAddress::LocalHost), 8080},
        {"127.0.0.1:8080", QHostAddress(QStringLiteral("127.0.0.1")), 8080},
        {"[::1]:8080", QHostAddress(QHostAddress::LocalHostIPv6), 8080},
        {"0.0.0.0:9000", QHostAddress(QHostAddress::AnyIPv4), 9000},
        {"localhost:1", QHostAddress(QHostAddress::LocalHost), 1},
        {"192.168.1.20:65535", QHostAddress(QStringLiteral("192.168.1.20")), 65535},
        {"0", QHostAddress(QHostAddress::LocalHost), 0},
        {"127.0.0.1:0", QHostAddress(QStringLiteral("127.0.0.1")), 0},
        {"[::1]:00000", QHostAddress(QHostAddress::LocalHostIPv6), 0},
    };
    for (const TGood& g : good) {
        SCOPED_TRACE(g.text);
        const auto parsed = ParseControlEndpoint(QString::fromLatin1(g.text));
        // Fatal and with the parser's own text in the message, because Value is read in the next
        // lines.
        ASSERT_TRUE(parsed) << parsed.Error().text;
        EXPECT_EQ(parsed.Value().address, g.address);
        EXPECT_EQ(parsed.Value().port, g.port);
    }
    // 65536 is one above the highest port and 300 is no IPv4 octet. "::1:8080" lacks the brackets,
    // and of host names the good list has only localhost. Signs, blanks and a line feed at the end
    // are refused too, so the text is not trimmed before it is read.
    const std::vector<const char*> bad = {"",      "-0",      "65536", "80a",      "host.example:80", "::1:8080",
                                          "[::1]", "[::1]:",  ":8080", "1.2.3.4:", "300.1.1.1:80",    "[::1]:-1",
                                          " 8080", "[]:8080", "8080\n"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        const auto parsed = ParseControlEndpoint(QString::fromLatin1(text));
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Error().kind, TErrorKind::BadInput);
        const QString error = QString::fromStdString(parsed.Error().text);
        // The message must quote the text exactly as given, between double quotes; for the empty
        // text that is a bare pair of quotes.
        EXPECT_TRUE(error.contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(text)))) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QLatin1Char('.')));
    }
}

TEST(ControlOptions, TheOptionsTokenComesBeforeTheEnvironments) {
    // A local environment object is passed in, so the result does not depend on the variables of
    // the process that runs the tests.
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(kControlTokenVariable), QStringLiteral("from-environment"));
    EXPECT_EQ(ControlToken(std::nullopt, environment), QStringLiteral("from-environment"));
    EXPECT_EQ(ControlToken(QStringLiteral("from-option"), environment), QStringLiteral("from-option"));
    // An empty option still counts as given and hides the variable, so the result is empty and not
    // "from-environment". Only nullopt, meaning no option, falls back to the environment.
    EXPECT_EQ(ControlToken(QString(), environment), QString());
    // With neither source the token is an empty string, the value that Listen takes as no token.
    EXPECT_EQ(ControlToken(std::nullopt, QProcessEnvironment()), QString());
}

} // namespace
