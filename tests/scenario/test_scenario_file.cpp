// Scenario files: what a good file gives, and the error of a bad one, which names the step and the field.
#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "control/json/wtf8_text.h"
#include "tests/scenario/scenario_run.h"

namespace {

// One row of the table below. The text in what serves twice, as the printed parameter and, with
// its spaces and signs turned to underscores, as the test's name, so two rows must still differ
// after that change: GoogleTest refuses duplicate names in a suite.
struct TBadFile {
    const char* what;
    const char* json;
    // Compared as a prefix, so a row may stop before wording that it does not mean to fix, as "at
    // a text" stops after "must be".
    const char* error_start; // the error names the step and the field before it says why
};

// Faults of the whole file come without a step; the others count steps from 1 and add the op in
// brackets once it is a text, even an unknown one: "step 2 ("jump")", but plain "step 1:" when the
// op is missing or is the number 3. Fields inside a body are named by their path from the body,
// with list items counted from 0, as in "rules[0].ms". A new row should hold one mistake only,
// since a second one could be the one reported.
const TBadFile kBadFiles[] = {
    {"not an object", R"([])", "The file must hold one JSON object"},
    {"unknown top field", R"({"steps": [{"at": 0, "op": "start"}], "repeats": {}})",
     "The field \"repeats\" is not known here; known fields: description, steps, repeat."},
    {"description not a text", R"({"description": 5, "steps": [{"at": 0, "op": "start"}]})",
     "The field \"description\" must be a text."},
    {"no steps", R"({})", "The field \"steps\" is missing."},
    {"steps not a list", R"({"steps": {"at": 0, "op": "start"}})", "The field \"steps\" must be a list of steps."},
    {"empty steps", R"({"steps": []})", "The field \"steps\" has no step."},
    {"step not an object", R"({"steps": [{"at": 0, "op": "start"}, 5]})", "step 2: A step must be an object"},
    {"op missing", R"({"steps": [{"at": 0}]})", "step 1: The field \"op\" is missing."},
    {"op unknown", R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "jump"}]})",
     "step 2 (\"jump\"): The field \"op\" must be one of \"network\", \"event\", \"start\", \"stop\", \"exit\", "
     "\"faults\"."},
    {"faults without a module", R"({"steps": [{"at": 0, "op": "faults", "body": {"rules": []}}]})",
     "step 1 (\"faults\"): The field \"module\" is missing."},
    {"faults of module 3", R"({"steps": [{"at": 0, "op": "faults", "body": {"module": 3, "rules": []}}]})",
     "step 1 (\"faults\"): The field \"module\" must be a whole number from 1 to 2."},
    {"faults with a bad rule",
     R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "faults", "body": {"module": 2, "rules": [{"kind": "delay", "ms": -1}]}}]})",
     "step 2 (\"faults\"): The field \"rules[0].ms\" must be a whole number from 0 to 5000."},
    {"a cell that is not a number", R"({"steps": [{"at": 0, "op": "network", "body": {"current": {"i_a": "12,5x"}}}]})",
     "step 1 (\"network\"): The field \"current.i_a\" is \"12,5x\", which is not a number."},
    {"a cell beyond the range of a number",
     R"({"steps": [{"at": 0, "op": "network", "body": {"method": "load", "load": {"z_b": "-11e1200"}}}]})",
     "step 1 (\"network\"): The field \"load.z_b\" is \"-11e1200\", a number beyond the range the method takes."},
    {"faults without a body", R"({"steps": [{"at": 0, "op": "faults"}]})",
     "step 1 (\"faults\"): The field \"body\" is missing."},
    {"op not a text", R"({"steps": [{"at": 0, "op": 3}]})", "step 1: The field \"op\" must be one of"},
    {"unknown step field", R"({"steps": [{"at": 0, "op": "start", "boby": {}}]})",
     "step 1 (\"start\"): The field \"boby\" is not known here; known fields: at, op, body."},
    {"at missing", R"({"steps": [{"op": "stop"}]})", "step 1 (\"stop\"): The field \"at\" is missing."},
    {"at negative", R"({"steps": [{"at": -1, "op": "stop"}]})",
     "step 1 (\"stop\"): The field \"at\" must be a number of seconds from 0 to 1000000000."},
    {"at a text", R"({"steps": [{"at": "5", "op": "stop"}]})", "step 1 (\"stop\"): The field \"at\" must be"},
    {"at too large", R"({"steps": [{"at": 2e9, "op": "stop"}]})", "step 1 (\"stop\"): The field \"at\" must be"},
    {"times out of order",
     R"({"steps": [{"at": 0, "op": "start"}, {"at": 10, "op": "stop"}, {"at": 5, "op": "start"}]})",
     "step 3 (\"start\"): The field \"at\" is 5 s, earlier than the 10 s of step 2"},
    {"exit before the end", R"({"steps": [{"at": 0, "op": "exit"}, {"at": 1, "op": "stop"}]})",
     "step 1 (\"exit\"): The field \"op\" is \"exit\", which may only be the last step."},
    {"body on start", R"({"steps": [{"at": 0, "op": "start", "body": {"port": 1}}]})",
     "step 1 (\"start\"): The field \"body\" must be absent or {}"},
    {"body on exit not an object", R"({"steps": [{"at": 0, "op": "exit", "body": []}]})",
     "step 1 (\"exit\"): The field \"body\" must be absent or {}"},
    {"event without body", R"({"steps": [{"at": 0, "op": "start"}, {"at": 0, "op": "event"}]})",
     "step 2 (\"event\"): The field \"body\" is missing."},
    {"network body not an object", R"({"steps": [{"at": 0, "op": "network", "body": "i_a=5"}]})",
     "step 1 (\"network\"): The field \"body\" must be an object."},
    {"event duration 0",
     R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "network", "body": {}},
                   {"at": 2, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 0, "extremum": 5}}]})",
     "step 3 (\"event\"): The field \"duration\" must be a whole number from 1 to 65535."},
    {"event kind unknown",
     R"({"steps": [{"at": 0, "op": "event", "body": {"kind": "dip", "phase": "AB", "duration": 1, "extremum": 5}}]})",
     "step 1 (\"event\"): The field \"kind\" must be one of"},
    {"event phase missing",
     R"({"steps": [{"at": 0, "op": "event", "body": {"kind": "sag", "duration": 1, "extremum": 5}}]})",
     "step 1 (\"event\"): The field \"phase\" is missing."},
    {"network cell unknown",
     R"({"steps": [{"at": 0, "op": "start"}, {"at": 0, "op": "network", "body": {"current": {"i_b": 5}}}]})",
     "step 2 (\"network\"): The field \"current.i_b\" is not known here"},
    {"network frequency", R"({"steps": [{"at": 0, "op": "network", "body": {"frequency": 50.001}}]})",
     "step 1 (\"network\"): The field \"frequency\" must lie from 0 to 99.99 Hz"},
    {"repeat not an object", R"({"steps": [{"at": 0, "op": "start"}], "repeat": 5})",
     "The field \"repeat\" must be an object"},
    {"repeat field unknown", R"({"steps": [{"at": 0, "op": "start"}], "repeat": {"every": 5, "count": 2}})",
     "The field \"repeat.count\" is not known here; known fields: every, times."},
    {"repeat without every", R"({"steps": [{"at": 0, "op": "start"}], "repeat": {"times": 2}})",
     "The field \"repeat.every\" is missing."},
    {"repeat every 0", R"({"steps": [{"at": 0, "op": "start"}], "repeat": {"every": 0}})",
     "The field \"repeat.every\" must be a number of seconds from 0.001 to 1000000000."},
    {"repeat every below a millisecond", R"({"steps": [{"at": 0, "op": "start"}], "repeat": {"every": 0.0004}})",
     "The field \"repeat.every\" must be a number of seconds from 0.001"},
    {"rounds overlap", R"({"steps": [{"at": 0, "op": "start"}, {"at": 10, "op": "stop"}], "repeat": {"every": 5}})",
     "The field \"repeat.every\" is 5 s, shorter than the \"at\" of step 2 (10 s); rounds would overlap."},
    {"times 0", R"({"steps": [{"at": 0, "op": "start"}], "repeat": {"every": 5, "times": 0}})",
     "The field \"repeat.times\" must be a whole number from 1 to 1000000000."},
    {"times not whole", R"({"steps": [{"at": 0, "op": "start"}], "repeat": {"every": 5, "times": 1.5}})",
     "The field \"repeat.times\" must be a whole number"},
    {"nothing to repeat", R"({"steps": [{"at": 0, "op": "exit"}], "repeat": {"every": 5, "times": 2}})",
     "The field \"repeat\" needs a step to repeat besides the final \"exit\"."},
    {"exit after endless rounds",
     R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "stop"}, {"at": 2, "op": "exit"}], "repeat": {"every": 5}})",
     "step 3 (\"exit\"): The field \"op\" is \"exit\", which never comes"},
};

// GoogleTest finds this through the parameter's own namespace, so it has to stay beside TBadFile.
// Without it a failing row would be shown as the raw bytes of its three pointers.
void PrintTo(const TBadFile& file, std::ostream* out) {
    *out << file.what;
}

// Empty because it only binds the parameter type: TEST_P needs a fixture class, and GetParam()
// gives the row.
class BadScenarioFile : public ::testing::TestWithParam<TBadFile> {};

// Runs once for each row of kBadFiles. The parser gets the text directly, with no file on disk, so
// a failure here comes from parsing alone.
TEST_P(BadScenarioFile, IsRefusedNamingTheStepAndTheField) {
    // The locale is fixed so that the result does not hang on the machine's settings, since the
    // parser uses it for the decimal sign in cells.
    const TResult<TScenario> parsed = ParseScenario(QByteArray(GetParam().json), QLocale::c());
    // Must stop the test: the lines below read the error, which a scenario that was accepted does
    // not have.
    ASSERT_FALSE(parsed) << "accepted";
    // The kind is checked apart from the text, because a caller can tell a mistake in the file
    // from other failures only by the kind, not by the wording.
    EXPECT_EQ(parsed.Error().kind, TErrorKind::BadInput);
    // The error holds its text as bytes, so it is converted first and the comparison below is made
    // between two QStrings.
    const QString error = FromWtf8(parsed.Error().text);
    // The streamed message gives both texts in full, since a failed startsWith alone would only
    // say false.
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(GetParam().error_start)))
        << error.toStdString() << "\n  expected to start with: " << GetParam().error_start;
}

// The lambda names each test after its row instead of its index, so a filter or a report still
// points at the same case after rows are added or moved. For example "repeat every 0" becomes
// repeat_every_0.
INSTANTIATE_TEST_SUITE_P(Table, BadScenarioFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<TBadFile>& param_info) {
                             std::string name;
                             for (const char c : std::string(param_info.param.what)) {
                                 // GoogleTest takes only letters, digits and underscores in a
                                 // name. The cast is needed because isalnum has undefined
                                 // behaviour for a negative char, which a byte above 127 is where
                                 // char is signed.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The comma between 0 and "op" is left out. The text is an ordinary literal and not a raw one, so
// its \n are real line breaks and put the mistake on the third line.
TEST(ScenarioFile, ASyntaxErrorNamesItsLine) {
    const TResult<TScenario> parsed =
        ParseScenario("{\n  \"steps\": [\n    {\"at\": 0 \"op\": \"start\"}\n  ]\n}", QLocale::c());
    ASSERT_FALSE(parsed);
    const QString error = FromWtf8(parsed.Error().text);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The file is not valid JSON: "))) << error.toStdString();
    // The column is left open: where a parser notices a missing comma is its own matter, while the
    // line is what a reader of the file needs.
    EXPECT_TRUE(error.contains(QStringLiteral(" at line 3, column "))) << error.toStdString();
}

// One file with five of the ops, read in a locale whose decimal sign is a comma. JSON numbers keep
// their point in any locale; only the texts made from them for the input cells follow it.
TEST(ScenarioFile, AGoodFileGivesItsStepsWithTheirBodies) {
    const TScenario scenario = MustParse(R"({
        "description": "read by people only",
        "steps": [
            {"at": 0, "op": "start", "body": {}},
            {"at": 0.25, "op": "network", "body": {"method": "current", "current": {"i_a": 12.5}, "constant": 1000}},
            {"at": 0.25, "op": "event", "body": {"kind": "overvoltage", "phase": "BC", "duration": 25, "extremum": 11500}},
            {"at": 90, "op": "stop"},
            {"at": 90.001, "op": "exit"}
        ],
        "repeat": {"every": 90, "times": 3}
    })",
                                         QLocale(QLocale::Russian, QLocale::Russia));
    // Stops the test before the loop and the fixed indexes below. MustParse gives an empty
    // scenario when the file is refused, and more than five steps would read past the end of times
    // and ops.
    ASSERT_EQ(scenario.steps.size(), 5u);
    // Seconds in the file become whole milliseconds: 0.25 gives 250 and 90.001 gives 90001. Two
    // steps at 250 show that equal times are allowed and that such steps keep the file's order.
    const std::vector<std::int64_t> times = {0, 250, 250, 90000, 90001};
    const std::vector<TStepOp> ops = {TStepOp::Start, TStepOp::Network, TStepOp::Event, TStepOp::Stop, TStepOp::Exit};
    for (std::size_t k = 0; k < scenario.steps.size(); ++k) {
        EXPECT_EQ(scenario.steps[k].at_msecs, times[k]) << "step " << k + 1;
        EXPECT_EQ(scenario.steps[k].op, ops[k]) << "step " << k + 1;
    }
    const TNetworkChange& network = scenario.steps[1].network;
    EXPECT_EQ(network.method, TNetworkInputs::kCurrentMethod);
    // Only the cell that the body names is listed; cells left out of the file do not appear with
    // some default value.
    ASSERT_EQ(network.cells.size(), 1u);
    EXPECT_EQ(network.cells[0].first, TInputCell::CurrentIa);
    EXPECT_EQ(network.cells[0].second, "12,5"); // as an operator of the file's locale types it
    EXPECT_EQ(network.constant, "1000");
    const TEventRequest& event = scenario.steps[2].event;
    EXPECT_EQ(event.kind, TEventKind::Overvoltage);
    EXPECT_EQ(event.phase, TEventPhase::BC);
    // The numbers of an event are kept as texts too, so they are compared with strings here.
    EXPECT_EQ(event.duration, "25");
    EXPECT_EQ(event.extremum, "11500");
    ASSERT_TRUE(scenario.repeat.has_value());
    EXPECT_EQ(scenario.repeat->every_msecs, 90000); // the round's last step may lie at its very end
    EXPECT_EQ(scenario.repeat->times, 3);
    EXPECT_TRUE(scenario.EndsWithExit());
    // Five steps less the final exit, which is no part of a round. That is also why the exit may
    // stand at 90.001 s although a round lasts 90 s, while the stop at 90 s just fits.
    EXPECT_EQ(scenario.RoundSteps(), 4);
}

// Two faults steps that differ in what they leave out: the first gives a seed and a rule, the
// second gives neither and is still valid.
TEST(ScenarioFile, AFaultsStepGivesItsModuleAndPlan) {
    const TScenario scenario = MustParse(R"({"steps": [
            {"at": 0, "op": "faults", "body": {"module": 2, "seed": 9, "rules": [{"kind": "crc", "every": 10}]}},
            {"at": 5, "op": "faults", "body": {"module": 1, "rules": []}}]})");
    // A refused file gives no steps, so this stops the test before it indexes them.
    ASSERT_EQ(scenario.steps.size(), 2u);
    const TFaultStep& first = scenario.steps[0].faults;
    EXPECT_EQ(scenario.steps[0].op, TStepOp::Faults);
    EXPECT_EQ(first.module, 2);
    EXPECT_TRUE(first.seed_given);
    EXPECT_EQ(first.plan.seed, 9u);
    ASSERT_EQ(first.plan.rules.size(), 1u);
    EXPECT_EQ(first.plan.rules[0].kind, TFaultKind::Crc);
    // The rule's "every": 10 arrives in the field count.
    EXPECT_EQ(first.plan.rules[0].count, 10u);
    EXPECT_EQ(scenario.steps[1].faults.module, 1);
    // A seed that was left out is told apart by this flag and not by its value, since any number
    // could have been written in the file.
    EXPECT_FALSE(scenario.steps[1].faults.seed_given);
    EXPECT_TRUE(scenario.steps[1].faults.plan.rules.empty());
}

// Reads the shipped example files themselves, so a change of the format that would break them
// fails here. The rules are reached with at(), which throws on a missing item and so fails the
// test instead of reading past the end.
TEST(ScenarioFile, TheFaultExamplesAreGood) {
    const TScenario one_in_ten = MustParse(ExampleFile("one_reply_in_ten.json"));
    ASSERT_EQ(one_in_ten.steps.size(), 2u);
    EXPECT_EQ(one_in_ten.steps[0].faults.module, 2);
    EXPECT_EQ(one_in_ten.steps[0].faults.plan.rules.at(0).kind, TFaultKind::Crc);
    const TScenario hourly = MustParse(ExampleFile("hourly_restart.json"));
    ASSERT_TRUE(hourly.repeat.has_value());
    // 3,600,000 ms is 3600 s, the hour between rounds.
    EXPECT_EQ(hourly.repeat->every_msecs, 3'600'000);
    EXPECT_EQ(hourly.steps.at(0).faults.plan.rules.at(0).kind, TFaultKind::Restart);
}

// The two files cover both ways a scenario can go on: one repeats without end, the other runs once
// and exits.
TEST(ScenarioFile, BothExamplesAreGood) {
    const TScenario daily = MustParse(ExampleFile("daily_load.json"));
    EXPECT_EQ(daily.steps.size(), 24u);
    EXPECT_FALSE(daily.description.isEmpty());
    ASSERT_TRUE(daily.repeat.has_value());
    // No value means rounds without end. The check after the next one belongs to it, as the parser
    // refuses an exit that endless rounds would never reach.
    EXPECT_EQ(daily.repeat->times, std::nullopt);
    EXPECT_FALSE(daily.EndsWithExit());

    const TScenario events = MustParse(ExampleFile("sag_interruption_swell.json"));
    EXPECT_FALSE(events.repeat.has_value());
    EXPECT_TRUE(events.EndsWithExit());
    // Collects only the event steps, in file order, so steps of other ops can be added to the
    // example without touching this test.
    std::vector<std::pair<TEventKind, TEventPhase>> armed;
    for (const TScenarioStep& step : events.steps) {
        if (step.op == TStepOp::Event) {
            armed.emplace_back(step.event.kind, step.event.phase);
        }
    }
    const std::vector<std::pair<TEventKind, TEventPhase>> expected = {
        {TEventKind::Sag, TEventPhase::AB},         {TEventKind::Sag, TEventPhase::BC},
        {TEventKind::Outage, TEventPhase::AB},      {TEventKind::Outage, TEventPhase::BC},
        {TEventKind::Overvoltage, TEventPhase::AB}, {TEventKind::Overvoltage, TEventPhase::BC},
    };
    // Comparing whole vectors checks number and order as well: an extra event, or AB and BC
    // swapped within a kind, fails.
    EXPECT_EQ(armed, expected);
}

} // namespace
