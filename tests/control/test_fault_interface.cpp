// The fault rules of a module through the control interface: set, read back and removed; every bad rule refused
// naming its field, with nothing changed.
#include <memory>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "module/fault_rule_text.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"

namespace {

// One path per module, in module order. They go only into the constructor of the station control;
// no test here reads them back.
const std::array<QString, TBench::kModules> kMissingPorts = {QStringLiteral("/dev/talven-missing-port-1"),
                                                             QStringLiteral("/dev/talven-missing-port-2")};

// Runs the bench, the station control and the control server in the test process and speaks to
// them over a real loopback connection. A test sends a plan through the client and then looks
// straight into the bench, so it sees both what the server answered and what really changed.
class FaultInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed a plan takes when it names none; APlanWithoutASeedTakesTheBenchSeed expects
        // this 77.
        bench.SetFaultSeed(77);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide;
        // Value() gives the port picked.
        port = server.Listen(QHostAddress::LocalHost, 0, QString()).Value();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with the
        // client still null.
        ASSERT_NE(port, 0);
        client = std::make_unique<THttpClient>(port);
    }

    // The module is numbered as in the path, from 1, while bench.Faults counts from 0: what Put(2,
    // ...) sets is read with bench.Faults(1). The reply comes back unchecked, so the same helper
    // serves plans that are taken and plans that are refused.
    THttpReply Put(int module, const QByteArray& body) {
        return client->Send("PUT", QStringLiteral("/api/v1/modules/%1/faults").arg(module), body);
    }

    // The order of these members matters: control is built on bench and server on control. They
    // are built from the top down and destroyed from the bottom up, so the client goes first and
    // the bench last.
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    quint16 port = 0;
    std::unique_ptr<THttpClient> client;
};

// The plan kPlanBody must turn into, with the same seed, rules and order of rules; change the two
// together. Fields the body does not name stay at the defaults of TFaultRule, so a parser that
// sets a field it was not given fails the comparison.
TFaultPlan ExpectedPlan() {
    TFaultRule crc;
    crc.kind = TFaultKind::Crc;
    crc.count = 10;
    crc.replies = TFaultReplies::Full;
    TFaultRule delay;
    delay.kind = TFaultKind::Delay;
    delay.delay_msecs = 200;
    delay.jitter_msecs = 50;
    // The body gives "probability" in place of "every" or "next", and that field alone picks the
    // selector. 0.25 is exact in binary, so comparing for equality is sound.
    delay.selector = TFaultSelector::Probability;
    delay.probability = 0.25;
    TFaultRule silent;
    silent.kind = TFaultKind::Silent;
    // "next": 1 picks this selector; its 1 is the count, left here at the default.
    silent.selector = TFaultSelector::Next;
    // The body says 2.5 seconds and the rule holds milliseconds: 2.5 * 1000 = 2500.
    silent.silent_msecs = 2500;
    TFaultRule noise;
    noise.kind = TFaultKind::Noise;
    noise.bytes = 3;
    noise.place = TNoisePlace::Before;
    return TFaultPlan{5, {crc, delay, silent, noise}};
}

// A valid plan that uses the three selectors and leaves the selector out once, in the noise rule.
// The bad plan test also puts it in place first, as the state that must survive.
const QByteArray kPlanBody = R"({"seed": 5, "rules": [
    {"kind": "crc", "every": 10, "replies": "full"},
    {"kind": "delay", "ms": 200, "jitter_ms": 50, "probability": 0.25},
    {"kind": "silent", "seconds": 2.5, "next": 1},
    {"kind": "noise", "bytes": 3, "position": "before"}]})";

} // namespace

TEST_F(FaultInterfaceTest, RulesAreSetReadBackAndRemoved) {
    const THttpReply put = Put(2, kPlanBody);
    ASSERT_EQ(put.status, 200) << put.raw.toStdString();
    EXPECT_EQ(bench.Faults(1), ExpectedPlan());
    // Module 1 was not named in the path and must still hold a default plan.
    EXPECT_EQ(bench.Faults(0), TFaultPlan{});
    EXPECT_EQ(put.body.value(QStringLiteral("seed")).toInteger(), 5);
    EXPECT_EQ(put.body.value(QStringLiteral("rules")).toArray().size(), 4);
    // Each rule in the words of the window's fault list, in the order of the rules.
    QJsonArray texts;
    // The expected texts come from FaultRuleText itself, so a new wording there does not break
    // this test; a rule left out or out of order does.
    for (const TFaultRule& rule : ExpectedPlan().rules) {
        texts.append(QString::fromStdString(FaultRuleText(rule)));
    }
    EXPECT_EQ(put.body.value(QStringLiteral("rule_texts")).toArray(), texts);

    const THttpReply get = client->Get(QStringLiteral("/api/v1/modules/2/faults"));
    ASSERT_EQ(get.status, 200);
    // The whole objects are compared, the "injected" counts included, so PUT must answer with the
    // same fields as GET.
    EXPECT_EQ(get.body, put.body);
    // What GET gives is a plan PUT takes back unchanged.
    const QJsonObject again{{QStringLiteral("seed"), get.body.value(QStringLiteral("seed"))},
                            {QStringLiteral("rules"), get.body.value(QStringLiteral("rules"))}};
    // Only the seed and the rules go back: a top-level field that a plan does not know is refused
    // with 400.
    ASSERT_EQ(Put(2, QJsonDocument(again).toJson()).status, 200);
    EXPECT_EQ(bench.Faults(1), ExpectedPlan());
    const QJsonObject injected = get.body.value(QStringLiteral("injected")).toObject();
    EXPECT_EQ(injected.size(), 12); // every kind and the total
    // A missing count would read as -1, so 0 here also proves that the field is there.
    EXPECT_EQ(injected.value(QStringLiteral("crc")).toInt(-1), 0);

    const THttpReply removed = client->Send("DELETE", QStringLiteral("/api/v1/modules/2/faults"));
    ASSERT_EQ(removed.status, 200) << removed.raw.toStdString();
    EXPECT_TRUE(bench.Faults(1).rules.empty());
    EXPECT_EQ(bench.Faults(1).seed, 5u); // the seed stays for the next rules
}

TEST_F(FaultInterfaceTest, APlanWithoutASeedTakesTheBenchSeed) {
    ASSERT_EQ(Put(1, R"({"rules": [{"kind": "drop"}]})").status, 200);
    // The 77 given to the bench in SetUp.
    EXPECT_EQ(bench.Faults(0).seed, 77u);
    EXPECT_EQ(bench.Faults(0).rules.size(), 1u);
    // With no selector in the body the rule becomes Every with a count of 1.
    EXPECT_EQ(bench.Faults(0).rules[0].selector, TFaultSelector::Every);
    EXPECT_EQ(bench.Faults(0).rules[0].count, 1u);
}

TEST_F(FaultInterfaceTest, ABadPlanIsRefusedNamingTheFieldAndChangesNothing) {
    struct TCase {
        const char* what;
        QByteArray body;
        const char* error_start;
    };
    // Rules are numbered from 0 in the messages. In "p above 1" the first rule is good and the
    // second is not, so the error names rules[1] and the good rule must not be taken either.
    // 4294967296 is 2^32, one more than 32 bits can hold.
    const std::vector<TCase> cases = {
        {"negative delay", R"({"rules": [{"kind": "delay", "ms": -5}]})",
         "The field \"rules[0].ms\" must be a whole number from 0 to 5000."},
        {"p above 1", R"({"rules": [{"kind": "drop"}, {"kind": "crc", "probability": 1.5}]})",
         "The field \"rules[1].probability\" must be a number from 0 to 1."},
        {"unknown kind", R"({"rules": [{"kind": "melt"}]})", "The field \"rules[0].kind\" must be one of \"silent\""},
        {"kind missing", R"({"rules": [{"every": 2}]})", "The field \"rules[0].kind\" is missing."},
        {"two selectors", R"({"rules": [{"kind": "crc", "every": 2, "next": 3}]})",
         "The field \"rules[0].next\" cannot stand beside \"every\""},
        {"a field of another kind", R"({"rules": [{"kind": "crc", "ms": 3}]})",
         "The field \"rules[0].ms\" is not known here"},
        {"delay without its time", R"({"rules": [{"kind": "delay"}]})", "The field \"rules[0].ms\" is missing."},
        {"every 0", R"({"rules": [{"kind": "crc", "every": 0}]})", "The field \"rules[0].every\" must be a whole"},
        {"silent for no time", R"({"rules": [{"kind": "silent", "seconds": 0}]})",
         "The field \"rules[0].seconds\" must be a number of seconds"},
        {"replies unknown", R"({"rules": [{"kind": "crc", "replies": "long"}]})",
         "The field \"rules[0].replies\" must be one of \"both\", \"short\", \"full\"."},
        {"seed beyond 32 bits", R"({"seed": 4294967296, "rules": []})", "The field \"seed\" must be a whole number"},
        {"rules missing", R"({"seed": 1})", "The field \"rules\" is missing."},
        {"unknown top field", R"({"rules": [], "module": 2})", "The field \"module\" is not known here"},
        {"not JSON", "{rules", "The body is not valid JSON"},
    };
    // A known plan is set first; on an empty module, a refusal that cleared the rules would go
    // unseen.
    ASSERT_EQ(Put(2, kPlanBody).status, 200);
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.what);
        const THttpReply reply = Put(2, row.body);
        EXPECT_EQ(reply.status, 400);
        // Only the start is compared, so a row can stop before a long list of allowed values.
        EXPECT_TRUE(reply.Error().startsWith(QString::fromUtf8(row.error_start))) << reply.Error().toStdString();
        EXPECT_EQ(bench.Faults(1), ExpectedPlan());
    }
}

TEST_F(FaultInterfaceTest, PathAndMethodMistakesAreRefused) {
    const THttpReply post = client->Post(QStringLiteral("/api/v1/modules/1/faults"), "{}");
    EXPECT_EQ(post.status, 405);
    // The text is compared whole, so the order of the methods counts too.
    EXPECT_EQ(post.allow, "GET, HEAD, PUT, DELETE");
    const THttpReply third = Put(3, R"({"rules": []})");
    EXPECT_EQ(third.status, 404);
    EXPECT_TRUE(third.Error().contains(QStringLiteral("module \"3\""))) << third.Error().toStdString();
    // DELETE takes no fields, so a body that holds one is refused, not ignored.
    const THttpReply delete_body = client->Send("DELETE", QStringLiteral("/api/v1/modules/1/faults"), R"({"x": 1})");
    EXPECT_EQ(delete_body.status, 400);
}
