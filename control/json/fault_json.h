#pragma once

#include <cstdint>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "base/result.h"
#include "module/exchange_event.h"
#include "module/fault_rules.h"

// A module's fault rules as JSON, in the control interface and in scenario files:
//
//   {"seed": 42, "rules": [
//     {"kind": "crc", "every": 10, "replies": "full"},
//     {"kind": "delay", "ms": 200, "jitter_ms": 50, "probability": 0.1},
//     {"kind": "truncate", "bytes": 5, "next": 3},
//     {"kind": "split", "gap_ms": 100, "at": 5},
//     {"kind": "noise", "bytes": 3, "position": "before"},
//     {"kind": "silent", "seconds": 5},
//     {"kind": "restart", "every": 3600}
//   ]}
//
// "kind" is one of the words of TFaultKind. Which replies a rule hits: at most one of "every" (N: every N-th),
// "next" (K: the next K, then none) and "probability" (p from 0 to 1, drawn from the seed); none is "every": 1. And
// "replies": "short", "full" or "both" (the default). The parameters of each kind: delay "ms" (0 to 5000, needed)
// and "jitter_ms" (0 to 5000); split "gap_ms" (1 to 5000, needed) and "at" (the first write's bytes, 1 to 42; half
// the reply when absent); truncate "bytes" kept (1 to 42, needed); noise "bytes" (1 to 64, needed) and "position"
// ("after", the default, or "before"); silent "seconds" (more than 0, at most 86400, needed). "seed" is optional
// (0 to 4294967295); without it the bench's seed is taken. Every other field is an error.

// Reads a plan; an error of kind BadInput names the field from the top of the document, after `prefix`
// ("rules[1].ms", "body.rules[0].kind").
TResult<TFaultPlan> ParseFaultPlan(const QJsonObject& object, std::uint64_t default_seed,
                                   const QString& prefix = QString());

// The plan in the same form, with each rule as the window's fault list words it and the faults injected so far by
// kind: {"module": 2, "seed": 42, "rules": [...], "rule_texts": ["Неверная CRC: ...", ...], "injected": {"crc": 3,
// ..., "total": 3}}. A PUT takes "seed" and "rules" only.
QJsonObject FaultStateToJson(int module, const TFaultPlan& plan, const TModuleCounters& counters);
// {"crc": 3, ..., "total": 3}: every kind, zeros included.
QJsonObject InjectedToJson(const TModuleCounters& counters);
QJsonArray FaultRulesToJson(const TFaultPlan& plan);
