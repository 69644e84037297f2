// The phasor diagram over the control interface, over a bench without a line: the layout of the last successful
// Apply by the monitor's rules, kept through a failed one.
#include <memory>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "control/json/view_json.h"
#include "station/diagram_layout.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"

namespace {

// Drives a control server inside the test process through an HTTP client and compares the JSON it
// answers with values computed directly by the program's own functions. The fixture ties one
// bench, its control, the server and the client together; a test changes the bench either by a
// direct call or by a POST and then reads the picture back with a GET. ExpectLayout lays the
// applied result out again itself, so the expected positions follow LayOutDiagram and are not
// written down here. The frequency test needs no server: it hands a filled-in view to ViewToJson.
const std::array<QString, TBench::kModules> kMissingPorts = {QStringLiteral("/dev/talven-missing-port-1"),
                                                             QStringLiteral("/dev/talven-missing-port-2")};

class DiagramInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, and Listen returns the one it took, which the
        // client needs.
        client = std::make_unique<THttpClient>(server.Listen(QHostAddress::LocalHost, 0, QString()).Value());
    }

    QJsonObject Diagram(const QString& query) {
        const THttpReply reply = client->Get(QStringLiteral("/api/v1/diagram") + query);
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which a
        // function returning an object cannot do.
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body;
    }

    // Declaration order matters: the control takes the bench and the server takes the control, so
    // each is built after what it uses and destroyed before it.
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    std::unique_ptr<THttpClient> client;
};

// Every arrow where LayOutDiagram puts it, in the window's colour, for an area of the given size.
void ExpectLayout(const QJsonObject& diagram, const TApplyResult& applied, QSizeF area) {
    const TDiagramLayout layout = LayOutDiagram(applied.phasors, applied.modules, area);
    EXPECT_EQ(diagram.value(QStringLiteral("width")).toDouble(), area.width());
    EXPECT_EQ(diagram.value(QStringLiteral("height")).toDouble(), area.height());
    EXPECT_DOUBLE_EQ(diagram.value(QStringLiteral("voltage_radius")).toDouble(), layout.voltage_radius);
    EXPECT_DOUBLE_EQ(diagram.value(QStringLiteral("amperes_per_pixel")).toDouble(), layout.amperes_per_pixel);
    const QJsonArray arrows = diagram.value(QStringLiteral("arrows")).toArray();
    // The loop below indexes both lists with one counter, so unequal sizes must end the helper
    // here.
    ASSERT_EQ(static_cast<std::size_t>(arrows.size()), layout.arrows.size());
    // Two empty lists would agree and the loop would check nothing.
    ASSERT_FALSE(layout.arrows.empty());
    for (std::size_t k = 0; k < layout.arrows.size(); ++k) {
        const TDiagramArrow& expected = layout.arrows[k];
        SCOPED_TRACE(expected.name.toStdString());
        const QJsonObject arrow = arrows.at(static_cast<qsizetype>(k)).toObject();
        EXPECT_EQ(arrow.value(QStringLiteral("name")).toString(), expected.name);
        EXPECT_DOUBLE_EQ(arrow.value(QStringLiteral("degrees")).toDouble(), expected.degrees);
        const QJsonObject tip = arrow.value(QStringLiteral("tip")).toObject();
        EXPECT_DOUBLE_EQ(tip.value(QStringLiteral("x")).toDouble(), expected.tip.x());
        EXPECT_DOUBLE_EQ(tip.value(QStringLiteral("y")).toDouble(), expected.tip.y());
        // Padded with zeros to six hexadecimal digits, so a value of 0xff reads "#0000ff".
        EXPECT_EQ(arrow.value(QStringLiteral("colour")).toString(),
                  QStringLiteral("#%1").arg(VectorRgb(expected.name), 6, 16, QLatin1Char('0')));
    }
    EXPECT_EQ(diagram.value(QStringLiteral("elements")).toArray().size(), 2);
}

TEST_F(DiagramInterfaceTest, TheLastSuccessfulApplyIsLaidOutByTheMonitorsRules) {
    // Applied on the bench itself, not over HTTP; the server reads the same bench, and the
    // returned result is what its picture is compared with.
    const TApplyResult start_up = bench.Apply(StartUpInputs("."));
    ASSERT_EQ(start_up.error, "");
    ExpectLayout(Diagram(QString()), start_up, QSizeF(640, 520));
    ExpectLayout(Diagram(QStringLiteral("?width=400&height=300")), start_up, QSizeF(400, 300));

    // A failing method keeps the last picture, as the monitor window does.
    ASSERT_EQ(client->Post(QStringLiteral("/api/v1/network"), R"({"load": {"z_a": 0, "z_b": 0, "z_c": 0}})").status,
              422);
    ExpectLayout(Diagram(QString()), start_up, QSizeF(640, 520));

    const THttpReply current =
        client->Post(QStringLiteral("/api/v1/network"), R"({"method": "current", "current": {"i_a": 12.5}})");
    ASSERT_EQ(current.status, 200) << current.raw.toStdString();
    // LastResult is read after the POST, so it holds the result that request applied.
    ExpectLayout(Diagram(QString()), bench.LastResult(), QSizeF(640, 520));
    EXPECT_NE(bench.LastResult().phasors.size(), 0U);
}

TEST_F(DiagramInterfaceTest, NoArrowsBeforeASuccessfulApply) {
    // The fixture applies nothing by itself, so this request meets a bench without a result; it is
    // still answered with 200.
    const QJsonObject diagram = Diagram(QString());
    EXPECT_TRUE(diagram.value(QStringLiteral("arrows")).toArray().isEmpty());
    EXPECT_TRUE(diagram.value(QStringLiteral("elements")).toArray().isEmpty());
}

} // namespace

// The state's frequency in hertz, from the texts of the two edits as the window may hold them: digits only, or null.
TEST(StateFrequency, HertzComesFromDigitsOnly) {
    struct TCase {
        const char* whole;
        const char* hundredths;
        double hertz; // negative: null
    };
    // The second text counts hundredths and is no decimal fraction: "49" and "5" give 49 + 5/100 =
    // 49.05. Left empty it counts as zero, while an empty whole part gives null.
    const std::vector<TCase> cases = {
        {"50", "00", 50},   {"49", "5", 49.05}, {"50", "", 50},   {"", "50", -1},   {" 50", "00", -1},
        {"50\n", "00", -1}, {"+50", "00", -1},  {"50", "0 ", -1}, {"5x", "00", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.whole) + "," + c.hundredths);
        TBenchView view;
        view.inputs = StartUpInputs(".");
        view.inputs.frequency_whole = c.whole;
        view.inputs.frequency_hundredths = c.hundredths;
        const QJsonValue hertz =
            ViewToJson(view).value(QStringLiteral("frequency")).toObject().value(QStringLiteral("hertz"));
        if (c.hertz < 0) {
            // A missing key would read as undefined, for which isNull is false, so the key itself
            // must be there.
            EXPECT_TRUE(hertz.isNull());
        } else {
            EXPECT_DOUBLE_EQ(hertz.toDouble(), c.hertz);
        }
    }
}
