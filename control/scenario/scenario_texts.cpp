/*
 * Builds the Russian line the operator reads for a scenario step. StepText puts the step's
 * position and, for a repeating scenario, the round in front of what OpText makes of the step;
 * OpText chooses by op and hands a network change, an event or a fault plan to a function of its
 * own.
 */
#include "control/scenario/scenario_texts.h"

#include <vector>

#include "module/event_kind.h"
#include "module/fault_rule_text.h"

namespace {

// Names only the fields the change holds, in a fixed order: a change of the method alone to
// currents gives "сеть: метод токов", an empty change just "сеть".
std::string NetworkText(const TNetworkChange& change) {
    std::vector<std::string> parts;
    if (change.method) {
        parts.push_back(*change.method == TNetworkInputs::kCurrentMethod ? "метод токов" : "метод нагрузки");
    }
    for (const auto& [cell, text] : change.cells) {
        parts.push_back(std::string(PlaceOf(cell).name) + " = " + text);
    }
    if (change.frequency_whole) {
        parts.push_back("частота, целые Гц = " + *change.frequency_whole);
    }
    if (change.frequency_hundredths) {
        parts.push_back("частота, сотые Гц = " + *change.frequency_hundredths);
    }
    if (change.constant) {
        parts.push_back("постоянная = " + *change.constant);
    }
    if (change.no_phase_data) {
        parts.push_back(*change.no_phase_data ? "без фазовых данных" : "с фазовыми данными");
    }
    std::string text = "сеть";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        text += (k == 0 ? ": " : ", ") + parts[k];
    }
    return text;
}

std::string EventText(const TEventRequest& event) {
    return "событие " + std::string(EventKindNames(event.kind).operator_name) +
           (event.phase == TEventPhase::AB ? " AB" : " BC") + ", длительность " + event.duration + ", экстремум " +
           event.extremum + " В";
}

std::string FaultsText(const TFaultStep& faults) {
    std::string text = "неисправности модуля " + std::to_string(faults.module);
    // A plan without rules removes the module's faults; for module 2 this reads "неисправности
    // модуля 2: нет".
    if (faults.plan.rules.empty()) {
        return text + ": нет";
    }
    for (std::size_t k = 0; k < faults.plan.rules.size(); ++k) {
        text += (k == 0 ? ": " : "; ") + FaultRuleText(faults.plan.rules[k]);
    }
    return text;
}

std::string OpText(const TScenarioStep& step) {
    switch (step.op) {
    case TStepOp::Network:
        return NetworkText(step.network);
    case TStepOp::Event:
        return EventText(step.event);
    case TStepOp::Start:
        return "Старт";
    case TStepOp::Stop:
        return "Стоп";
    case TStepOp::Exit:
        return "выход";
    case TStepOp::Faults:
        return FaultsText(step.faults);
    }
    return std::string();
}

} // namespace

// The total counts a final exit too; rounds without end show no total, as in ", круг 4". The step
// must be from 1 to the number of steps: at() throws otherwise, on 0 too, as the index wraps to a
// huge value.
std::string StepText(const TScenario& scenario, int step, std::int64_t round) {
    std::string text = "шаг " + std::to_string(step) + " из " + std::to_string(scenario.steps.size());
    if (scenario.repeat) {
        text += ", круг " + std::to_string(round);
        if (scenario.repeat->times) {
            text += " из " + std::to_string(*scenario.repeat->times);
        }
    }
    return text + ": " + OpText(scenario.steps.at(static_cast<std::size_t>(step) - 1));
}

// The event may lack a kind and a phase; without both the text is "заменено ожидавшее событие:
// событие, 50 пер., 7000 В".
std::string ReplacedEventText(const TDecodedEvent& event) {
    const std::string kind = event.kind ? std::string(EventKindNames(*event.kind).operator_name) : "событие";
    const std::string phase = !event.phase ? "" : *event.phase == TEventPhase::AB ? " AB" : " BC";
    return "заменено ожидавшее событие: " + kind + phase + ", " + std::to_string(event.duration_periods) + " пер., " +
           std::to_string(event.extremum_volts) + " В";
}
