#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "base/date_time.h"
#include "module/event_record.h"

// The words and numbers both commands print for the values of a frame.

QString FixedText(double value, int decimals);
QString SignedText(std::int64_t value); // "+12", "-3", "+0"
// An angle in degrees with two decimals (a phase tick at 50 Hz is 0.017°), or "—" for no data.
QString AngleText(const std::optional<double>& degrees);
// A phase as AngleText writes it; when the field may stand for more than one angle (below 16 Hz), every one of
// them: "90.00 or -45.00".
QString PhaseText(const std::optional<double>& degrees, const std::vector<double>& readings);
QString PowerFactorText(const std::optional<double>& power_factor); // three decimals, or "—"
// "2026-12-16 12:00:00"; with msecs, ".123" after it.
QString DateTimeText(TDateTime value, bool msecs = false);
QString EventPhaseText(const std::optional<TEventPhase>& phase); // "AB", "BC", "unknown"
QString EventKindText(const std::optional<TEventKind>& kind);    // "outage", "sag", "overvoltage", "unknown"
// As many decimals as one pulse needs at the constant (pulses per kWh): 3 at 500, 4 at 10000; at least 1.
int EnergyDecimals(std::int64_t constant);

// Lines of a table: the header, then the rows, each cell right-aligned to its column's widest text, columns two
// blanks apart.
QStringList AlignedTable(const QStringList& header, const QList<QStringList>& rows);
