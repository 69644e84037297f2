#pragma once

#include <string>

#include "module/fault_rules.h"

// A rule as the operator reads it in the fault window and in a scenario's step text:
// "Неверная CRC: каждый 10-й ответ, только полные", "Задержка 200 мс (+ до 50 мс): каждый ответ".
std::string FaultRuleText(const TFaultRule& rule);
