#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include "base/result.h"
#include "station/bench_control.h"
#include "station/input_cells.h"

// The JSON bodies of the control operations, checked field by field. A body that fails gives an error of kind BadInput
// whose sentence names the field by its path ("load.u_ab", "duration") and says what is wrong with it; nothing of the
// body is used then.

// {"method": "load"|"current", "load": {cell: number|text, ...}, "current": {...}, "frequency": number |
//  {"whole": text, "hundredths": text}, "constant": number|text, "no_phase_data": bool}. Numbers are written in the
// given locale's form, as an operator of that locale types them (its decimal separator, ASCII digits and signs, an
// exponent as in "1e-05"); texts are taken exactly as typed.
TResult<TNetworkChange> ParseNetworkChange(const QJsonObject& body, const QLocale& locale);

// A method's word in the bodies and the state: "load" or "current".
QString MethodWord(int method);

// {"kind": "outage"|"sag"|"overvoltage", "phase": "AB"|"BC", "duration": periods, "extremum": volts}.
TResult<TEventRequest> ParseEventRequest(const QJsonObject& body);

// {"armed": true, "replaced": null}, or with the event a pending one was replaced by: {"armed": true, "replaced":
// {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}, "warning": "The pending event ... was replaced."}
QJsonObject ArmedEventToJson(const TArmedEvent& armed);

// What one Apply gave: {"parameter_log": [...], "results": [[...], ...], "error": text, empty after a complete run}.
QJsonObject ApplyResultToJson(const TApplyResult& result);

// [{"cell": "current.i_a", "text": "abc", "value_used": 10, "warning": "The cell ... is not a number ..."}]: the
// cells of the method in force that the method read as its default, because their text is not a number.
QJsonArray UnreadCellsToJson(const std::vector<TUnreadCell>& cells);
