// Feeds the body of PUT /api/v1/modules/{n}/faults as a client on the lab network may send it: ParseBodyObject,
// then ParseFaultPlan with a bench seed of its own. Checks:
// - an error is a BadInput sentence about a field ("The field ..."), WTF-8 that turns back into itself;
// - a plan taken is one the bench takes too: CheckPlan finds no problem in it, so that a body is refused here or
//   not at all; its seed is the one sent, or the bench's without one;
// - the plan as GET answers it ({"seed", "rules"}, written as JSON text and read again) is taken as the same plan,
//   so that a client may put back what it got; each rule has its text for the operator.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "control/json/fault_json.h"
#include "fuzz/control_fuzz.h"
#include "module/fault_rule_text.h"
#include "module/fault_rules.h"

namespace {

constexpr const char* kTarget = "fuzz_fault_body";
constexpr std::uint64_t kBenchSeed = 0x5EED5EEDull;

[[noreturn]] void Fail(const std::string& what) {
    control_fuzz::Fail(kTarget, what);
}

void CheckPlanTaken(const QJsonObject& body, const TFaultPlan& plan) {
    if (const auto problem = CheckPlan(plan)) {
        Fail("a plan taken that the bench refuses: " + problem->field + " " + problem->text);
    }
    const QJsonValue seed = body.value(QStringLiteral("seed"));
    const std::uint64_t expected = seed.isUndefined() ? kBenchSeed : static_cast<std::uint64_t>(seed.toDouble());
    if (plan.seed != expected) {
        Fail("a plan with the seed " + std::to_string(plan.seed) + ", not " + std::to_string(expected));
    }
    if (plan.rules.size() != static_cast<std::size_t>(body.value(QStringLiteral("rules")).toArray().size())) {
        Fail("a plan with another number of rules than sent");
    }
    for (const TFaultRule& rule : plan.rules) {
        if (FaultRuleText(rule).empty()) {
            Fail("a rule without a text");
        }
    }

    // What GET answers, as the client reads it, put back.
    const QJsonObject state = FaultStateToJson(2, plan, TModuleCounters{});
    const QJsonObject put{{QStringLiteral("seed"), state.value(QStringLiteral("seed"))},
                          {QStringLiteral("rules"), state.value(QStringLiteral("rules"))}};
    const QJsonDocument text = QJsonDocument::fromJson(QJsonDocument(put).toJson(QJsonDocument::Compact));
    const TResult<TFaultPlan> again = ParseFaultPlan(text.object(), kBenchSeed + 1);
    if (!again) {
        Fail("the plan as GET answers it is refused: " + again.Error().text);
    }
    if (!(again.Value() == plan)) {
        Fail("the plan as GET answers it is taken as another plan");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TResult<QJsonObject> object = control_fuzz::BodyObject(kTarget, control_fuzz::Bytes(data, size));
    if (!object) {
        return 0;
    }
    const TResult<TFaultPlan> plan = ParseFaultPlan(object.Value(), kBenchSeed);
    if (!plan) {
        control_fuzz::CheckBadInput(kTarget, plan.Error());
        if (plan.Error().text.rfind("The field \"", 0) != 0) {
            Fail("an error that names no field: " + plan.Error().text);
        }
        return 0;
    }
    CheckPlanTaken(object.Value(), plan.Value());
    return 0;
}
