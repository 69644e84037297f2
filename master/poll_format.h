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
// {"time": ..., "module": 1, "address": 1, "kind": "full", "p_w": ..., "u_ab_v": ..., "i_a_a": ..., "event": null,
// "energy_kwh": ...}: module 1's voltage and current as u_ab_v and i_a_a, module 2's as u_cb_v and i_c_a, and either
// also as u_v and i_a, the keys of earlier versions.
QJsonObject ExchangeJson(const TExchangeReport& report);
QString CompactJson(const QJsonObject& object);

// The table under a title of the round and the meter constant: the newest values, the events (how many and the
// newest), and the counts, one row per module and a line for the energy of both.
QStringList PollTable(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds);

// Both name the meter constant the energy was read at, and count each module's events.
QStringList SummaryLines(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds);
QJsonObject SummaryJson(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds);
