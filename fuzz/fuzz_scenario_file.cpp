// Feeds ParseScenario whatever a scenario file may hold (the file comes from the operator or from the lab's tools,
// and its bodies are those of the control interface), in the locale the input's first byte chooses (its lowest bit:
// 0 the C locale, 1 the Russian one); the rest of the input is the file. Checks:
// - an error is a BadInput sentence about the file, a step or a field, WTF-8 that turns back into itself;
// - a scenario taken holds what the file's rules promise: at least one step, times from 0 to 10^9 s in order, an
//   exit only as the last step; a network step's cells all numbers the method reads; a faults step for module 1 or
//   2 with a plan the bench takes, its seed the file's or none; an event step's numbers digit texts; a repeat
//   every 1 ms to 10^9 s and no shorter than its round, 1 to 10^9 rounds, with a step to repeat, and no exit that
//   never comes;
// - every step has its text for the operator, in UTF-8, for the first round and a later one;
// - the other locale gives the same outcome: the same error, or a scenario of the same steps.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "control/scenario/scenario_file.h"
#include "control/scenario/scenario_texts.h"
#include "fuzz/control_fuzz.h"
#include "model/number_text.h"
#include "module/fault_rules.h"

namespace {

constexpr const char* kTarget = "fuzz_scenario_file";
constexpr std::int64_t kLongestMsecs = 1'000'000'000'000;

[[noreturn]] void Fail(const std::string& what) {
    control_fuzz::Fail(kTarget, what);
}

bool IsDigits(const std::string& text) {
    if (text.size() > 5) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

void CheckStep(const TScenarioStep& step, const QJsonObject& sent, const std::string& separator, std::size_t number) {
    const std::string where = "step " + std::to_string(number) + ": ";
    if (step.at_msecs < 0 || step.at_msecs > kLongestMsecs) {
        Fail(where + "at " + std::to_string(step.at_msecs) + " ms");
    }
    if (StepOpName(step.op) != sent.value(QStringLiteral("op")).toString()) {
        Fail(where + "another op than the file's");
    }
    const QJsonObject body = sent.value(QStringLiteral("body")).toObject();
    switch (step.op) {
    case TStepOp::Network:
        for (const auto& [cell, text] : step.network.cells) {
            if (!OperatorNumber(text, separator)) {
                std::string what = where + "a cell taken that the method does not read as a number: ";
                what += text;
                Fail(what);
            }
        }
        break;
    case TStepOp::Event:
        if (!IsDigits(step.event.duration) || !IsDigits(step.event.extremum)) {
            Fail(where + "an event of numbers that are no digit texts");
        }
        break;
    case TStepOp::Faults:
        if (step.faults.module != 1 && step.faults.module != 2) {
            Fail(where + "faults of module " + std::to_string(step.faults.module));
        }
        if (const auto problem = CheckPlan(step.faults.plan)) {
            Fail(where + "a plan taken that the bench refuses: " + problem->field + " " + problem->text);
        }
        if (step.faults.seed_given != body.contains(QStringLiteral("seed")) ||
            (!step.faults.seed_given && step.faults.plan.seed != 0)) {
            Fail(where + "a seed other than the file's");
        }
        break;
    case TStepOp::Start:
    case TStepOp::Stop:
    case TStepOp::Exit:
        if (!body.isEmpty()) {
            Fail(where + "a body taken for an op that takes none");
        }
        break;
    }
}

void CheckText(const TScenario& scenario, int step, std::int64_t round) {
    const std::string text = StepText(scenario, step, round);
    if (!StartsWith(text, "шаг ")) {
        Fail("a step text that does not name the step: " + text);
    }
    if (QString::fromUtf8(text).toUtf8().toStdString() != text) {
        Fail("a step text that is no UTF-8: " + text);
    }
}

void CheckScenario(const TScenario& scenario, const QJsonObject& file, const std::string& separator) {
    if (scenario.steps.empty()) {
        Fail("a scenario without a step");
    }
    const QJsonArray sent = file.value(QStringLiteral("steps")).toArray();
    if (static_cast<qsizetype>(scenario.steps.size()) != sent.size()) {
        Fail("a scenario of another number of steps than the file's");
    }
    for (std::size_t k = 0; k < scenario.steps.size(); ++k) {
        const TScenarioStep& step = scenario.steps[k];
        CheckStep(step, sent.at(static_cast<qsizetype>(k)).toObject(), separator, k + 1);
        if (k > 0 && step.at_msecs < scenario.steps[k - 1].at_msecs) {
            Fail("steps out of order of time");
        }
        if (step.op == TStepOp::Exit && k + 1 != scenario.steps.size()) {
            Fail("an exit before the last step");
        }
    }
    if (scenario.repeat) {
        const TScenarioRepeat& repeat = *scenario.repeat;
        const int round = scenario.RoundSteps();
        if (round < 1) {
            Fail("a repeat without a step to repeat");
        }
        if (repeat.every_msecs < 1 || repeat.every_msecs > kLongestMsecs ||
            repeat.every_msecs < scenario.steps[static_cast<std::size_t>(round) - 1].at_msecs) {
            Fail("a repeat every " + std::to_string(repeat.every_msecs) + " ms");
        }
        if (repeat.times && (*repeat.times < 1 || *repeat.times > 1'000'000'000)) {
            Fail("a repeat of " + std::to_string(*repeat.times) + " rounds");
        }
        if (!repeat.times && scenario.EndsWithExit()) {
            Fail("an exit after rounds without end");
        }
    }
    for (std::size_t k = 0; k < scenario.steps.size(); ++k) {
        CheckText(scenario, static_cast<int>(k) + 1, 1);
        if (scenario.repeat) {
            CheckText(scenario, static_cast<int>(k) + 1, scenario.repeat->times.value_or(2));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QLocale& locale = control_fuzz::LocaleOf(data[0]);
    const QByteArray json = control_fuzz::Bytes(data + 1, size - 1);
    const TResult<TScenario> scenario = ParseScenario(json, locale);
    const TResult<TScenario> elsewhere = ParseScenario(json, control_fuzz::LocaleOf(data[0] ^ 1));
    if (scenario.Ok() != elsewhere.Ok()) {
        Fail("a file taken in one locale and refused in the other");
    }
    if (!scenario) {
        const TError& error = scenario.Error();
        control_fuzz::CheckBadInput(kTarget, error);
        if (!StartsWith(error.text, "The file ") && !StartsWith(error.text, "step ") &&
            !StartsWith(error.text, "The field \"")) {
            Fail("an error that names neither the file, a step nor a field: " + error.text);
        }
        if (!(error == elsewhere.Error())) {
            Fail("the locales refuse a file with two sentences: " + error.text);
        }
        return 0;
    }
    if (scenario.Value().steps.size() != elsewhere.Value().steps.size()) {
        Fail("the locales read two scenarios of one file");
    }
    CheckScenario(scenario.Value(), QJsonDocument::fromJson(json).object(), locale.decimalPoint().toStdString());
    return 0;
}
