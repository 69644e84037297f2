#pragma once

#include <cstddef>
#include <cstdint>

#include <QJsonObject>
#include <QSizeF>
#include <QUrlQuery>

#include "base/result.h"

#include "module/energy_ledger.h"
#include "module/exchange_rows.h"
#include "station/bench.h"
#include "station/bench_control.h"

// What the bench and the monitor window show, as the control interface answers it: the state, the counters, the
// diagram's layout, the decoded exchange and the energy. Numbers are JSON numbers and times ISO 8601 local times; the
// texts are left to the reader.

// The whole state: run state, ports, addresses, inputs, last result (as ApplyResultToJson), modules (each with
// "master_path" only when it is on a pseudo-terminal of the bench's own).
QJsonObject ViewToJson(const TBenchView& view);
// A module's counters, as the state and GET /modules/{1|2}/counters give them.
QJsonObject CountersToJson(const TModuleCounters& counters);

// The diagram of a successful Apply laid out in an area of the given size by the monitor's rules
// (LayOutDiagram): {"width", "height", "centre": {"x", "y"}, "voltage_radius", "current_radius", "volts_per_pixel",
// "amperes_per_pixel", "arrows": [{"name", "kind": "line_voltage"|"phase_voltage"|"current", "colour": "#c09000",
// "magnitude", "degrees", "tip": {"x", "y"}}], "elements": [{"module", "voltage", "current", "voltage_degrees",
// "current_degrees", "angle_degrees", "p", "q"}], "total_p", "total_q", "meter_constant"}. Screen coordinates: y
// grows downwards. No arrows and no elements before a successful Apply.
QJsonObject DiagramToJson(const TApplyResult& applied, QSizeF area);
// The area of "width" and "height" (whole pixels, 100 to 4000 each, each at most once; 640 x 520 without them); a
// BadInput error names the parameter, or the one not known here.
TResult<QSizeF> DiagramArea(const QUrlQuery& query);

// The newest rows (at most `limit`) numbered from `from` on: {"module", "from", "first", "next", "rows": [{"number",
// "time", "reply": "short"|"full"|"ignored"|"fault", "after_break", "request": null | {"address", "gps", "rtc",
// "device_time"}, "block": null | {"p", "q", "u", "i", "f", "active_pulses", "reactive_pulses", "voltage_degrees",
// "current_degrees" (null: no data), "event": null | {"kind": word|null, "word", "phase": "AB"|"BC"|null,
// "duration", "extremum", "request_time"}}, "reason", "received", "sent"}]}. Rows are numbered from 0 since the
// module's last Start, as made; "first" is the number of the first row given, "next" the number to ask for next.
QJsonObject ExchangeRowsToJson(int module, const TExchangeRows& rows, std::uint64_t from, std::size_t limit);

// The energy since the modules' Start: {"constant", "modules": [{"module", "active_pulses", "reactive_pulses",
// "kwh", "kvarh"}, ...], "total": {...}, "history": [{"since", "constant", "active": [m1, m2], "reactive": [m1, m2],
// "kwh", "kvarh"}]}; "since" is null for the line that began before any Start.
QJsonObject EnergyToJson(const TEnergyLedger& ledger);
