#pragma once

#include <vector>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "master/poller.h"

// What the poll command prints: a line of text or a JSON object per exchange, the table a terminal shows, and the
// summary at the end.

// "12:00:00.123 module 1 (address 1): full  P 86602.5 W  ...  energy 0.024 kWh 0.000 kvarh"
QString ExchangeLine(const TExchangeReport& report);
// {"time": ..., "module": 1, "address": 1, "kind": "full", "p_w": ..., "event": null, "energy_kwh": ...}
QJsonObject ExchangeJson(const TExchangeReport& report);
QString CompactJson(const QJsonObject& object);

// The table of the newest values and the counts, one row per module and a line for the energy of both.
QStringList PollTable(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds);

QStringList SummaryLines(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds);
QJsonObject SummaryJson(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds);
