#pragma once

#include <cstdint>
#include <string>

#include "control/scenario/scenario_file.h"

// What the operator sees of a step (its number from 1, the round from 1): "шаг 3 из 7: событие Провал AB,
// длительность 50, экстремум 7000 В"; a repeating scenario names the round too ("шаг 3 из 7, круг 2 из 5: ...").
std::string StepText(const TScenario& scenario, int step, std::int64_t round);

// "заменено ожидавшее событие: Провал AB, 50 пер., 7000 В": an event still pending that a new one replaced.
std::string ReplacedEventText(const TDecodedEvent& event);
