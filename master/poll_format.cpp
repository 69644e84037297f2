/*
 * Turns exchange reports and module tallies into text lines and JSON objects, which it returns
 * without printing them. ExchangeLine and ExchangeJson render one exchange, PollTable the running
 * state, SummaryLines and SummaryJson the end of a run. Both forms draw on the same tallies, but
 * text is rounded for reading while JSON carries the measured values as they are. An outcome is
 * read in a fixed order: failure first, then the reply, then the block that only a full reply has.
 */
#include "master/poll_format.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>

#include "master/frame_words.h"

namespace {

// The order of the failure columns and of the counts in CountsRow. PollTable's headings repeat it
// by hand, and TotalRow relies on there being six entries; a new kind has to be added in those
// places and in SummaryLine as well.
constexpr TReplyFailure kFailures[] = {TReplyFailure::Timeout, TReplyFailure::Gap,    TReplyFailure::Crc,
                                       TReplyFailure::Address, TReplyFailure::Length, TReplyFailure::Function};

// What a fall back of a module's pulse counts means; the master cannot tell the two causes apart by the counts.
const QString kFallbackMeaning =
    QStringLiteral("the module restarted, or a full reply carrying pulses was lost on the line (the counts alone "
                   "cannot tell which); the energy lacks the pulses of that time");

// What each module measures: module 1 the line voltage Uab and the current Ia, module 2 Ucb and Ic. The names
// label the table's columns, the keys (quantity, then unit) the values in JSON.
struct TQuantityNames {
    // The pointers refer to string literals, so copies of this struct stay valid for the whole
    // run.
    const char* voltage;
    const char* current;
    const char* voltage_key;
    const char* current_key;
};

// Module 2 is the special case; whatever other number comes in gets the names of module 1.
TQuantityNames QuantityNames(int module) {
    if (module == 2) {
        return {"Ucb", "Ic", "u_cb_v", "i_c_a"};
    }
    return {"Uab", "Ia", "u_ab_v", "i_a_a"};
}

// The word for the text output. Without a failure the outcome must hold a reply, which is
// dereferenced unchecked; a reply with a block is a full one.
QString KindText(const TReplyOutcome& outcome) {
    if (outcome.failure) {
        return QString::fromUtf8(FailureText(*outcome.failure));
    }
    return outcome.reply->block ? QStringLiteral("full") : QStringLiteral("short");
}

// The same choice as KindText for JSON: a failure gives its fixed key instead of the readable
// text, while full and short are spelled alike in both.
QString KindKey(const TReplyOutcome& outcome) {
    if (outcome.failure) {
        return QString::fromUtf8(FailureKey(*outcome.failure));
    }
    return outcome.reply->block ? QStringLiteral("full") : QStringLiteral("short");
}

// The number of decimals follows the meter constant because that sets what one pulse is worth:
// 1/500 = 0.002 kWh at 500, 0.001 kWh at 1000.
QString EnergyText(const TEnergyTotals& energy) {
    const int decimals = EnergyDecimals(energy.Constant());
    return QStringLiteral("%1 kWh %2 kvarh")
        .arg(FixedText(energy.ActiveKwh(), decimals), FixedText(energy.ReactiveKvarh(), decimals));
}

QString EventLine(const TDecodedEvent& event) {
    return QStringLiteral("event %1 %2, %3 periods, extremum %4 V, request time %5")
        .arg(EventKindText(event.kind), EventPhaseText(event.phase))
        .arg(event.duration_periods)
        .arg(event.extremum_volts)
        .arg(DateTimeText(event.request_time));
}

// The first arg call fills %1 to %9 in one pass and the second the remaining %10, so the texts
// must stand in the order of the markers. The decimals match those of ValuesRow, and a value reads
// the same in the line and in the table.
QString BlockLine(const TDecodedBlock& block) {
    QString line = QStringLiteral("P %1 W  Q %2 var  U %3 V  I %4 A  F %5 Hz  φU %6  φI %7  cos φ %8  pulses %9/%10")
                       .arg(FixedText(block.p_watts, 1), FixedText(block.q_vars, 1), FixedText(block.u_volts, 0),
                            FixedText(block.i_amperes, 4), FixedText(block.f_hertz, 2),
                            PhaseText(block.voltage_degrees, block.voltage_readings),
                            PhaseText(block.current_degrees, block.current_readings),
                            PowerFactorText(block.PowerFactor()), SignedText(block.active_pulses))
                       .arg(SignedText(block.reactive_pulses));
    // Most of the line is fixed; the event part appears only when the block carries one.
    if (block.event) {
        line += QStringLiteral("  ") + EventLine(*block.event);
    }
    return line;
}

// A missing value becomes null, so the key is still there and a reader need not test for it.
QJsonValue OptionalJson(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// "phase_u_deg": the angle; when the field may stand for more than one (below 16 Hz), null, and every one of them in
// "phase_u_candidates_deg".
void PhaseJson(QJsonObject& object, const QString& key, const std::optional<double>& degrees,
               const std::vector<double>& readings) {
    // No readings means that the angle is not ambiguous: degrees is written as it is, null if it
    // is missing, and there is no candidates key.
    if (readings.empty()) {
        object.insert(key + QStringLiteral("_deg"), OptionalJson(degrees));
        return;
    }
    QJsonArray candidates;
    for (const double reading : readings) {
        candidates.append(reading);
    }
    // With several readings none is preferred. The usual key is still written, as null, so a
    // reader that knows only that key sees no angle instead of an arbitrary one.
    object.insert(key + QStringLiteral("_deg"), QJsonValue(QJsonValue::Null));
    object.insert(key + QStringLiteral("_candidates_deg"), candidates);
}

// No event is null, not an empty object.
QJsonValue EventJson(const std::optional<TDecodedEvent>& event) {
    if (!event) {
        return QJsonValue(QJsonValue::Null);
    }
    // The text is built by the caller in either case and dropped when the value is missing; JSON
    // then says null where the text output shows whatever words the text function has for it.
    const auto text_or_null = [](bool present, const QString& text) {
        return present ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
    };
    // The blank between date and time becomes a T, as ISO 8601 writes it. The raw word goes out
    // beside the decoded phase and kind, so an event with either of them null can still be told
    // apart.
    return QJsonObject{{QStringLiteral("request_time"), DateTimeText(event->request_time).replace(' ', 'T')},
                       {QStringLiteral("request_seconds"), static_cast<qint64>(event->request_seconds)},
                       {QStringLiteral("word"), event->word},
                       {QStringLiteral("phase"), text_or_null(event->phase.has_value(), EventPhaseText(event->phase))},
                       {QStringLiteral("kind"), text_or_null(event->kind.has_value(), EventKindText(event->kind))},
                       {QStringLiteral("duration_periods"), event->duration_periods},
                       {QStringLiteral("extremum_v"), event->extremum_volts}};
}

// Adds the block's values to the exchange's own object instead of nesting them. The order of the
// inserts does not show in the output, because QJsonObject keeps its keys sorted.
void AddBlockJson(QJsonObject& object, const TDecodedBlock& block, int module) {
    const TQuantityNames names = QuantityNames(module);
    object.insert(QStringLiteral("p_w"), block.p_watts);
    object.insert(QStringLiteral("q_var"), block.q_vars);
    // The key depends on the module: the voltage of module 1 is u_ab_v, that of module 2 u_cb_v.
    object.insert(QString::fromLatin1(names.voltage_key), block.u_volts);
    object.insert(QString::fromLatin1(names.current_key), block.i_amperes);
    // The keys of earlier versions, which named every module's quantities alike; kept for one version.
    object.insert(QStringLiteral("u_v"), block.u_volts);
    object.insert(QStringLiteral("i_a"), block.i_amperes);
    object.insert(QStringLiteral("f_hz"), block.f_hertz);
    object.insert(QStringLiteral("period_ticks"), block.period_ticks);
    object.insert(QStringLiteral("period_hz"), block.period_hertz);
    PhaseJson(object, QStringLiteral("phase_u"), block.voltage_degrees, block.voltage_readings);
    PhaseJson(object, QStringLiteral("phase_i"), block.current_degrees, block.current_readings);
    // Null when the block has no power factor to give.
    object.insert(QStringLiteral("power_factor"), OptionalJson(block.PowerFactor()));
    object.insert(QStringLiteral("active_pulses"), block.active_pulses);
    object.insert(QStringLiteral("reactive_pulses"), block.reactive_pulses);
    object.insert(QStringLiteral("event"), EventJson(block.event));
}

// Writes the same four keys into an exchange, a module's tally and the summary as a whole, so
// energy is read alike at each level.
void AddEnergyJson(QJsonObject& object, const TEnergyTotals& energy) {
    // QJsonValue has constructors for int, qint64 and double but not for other integer types,
    // hence the casts here and at the addresses.
    object.insert(QStringLiteral("energy_active_pulses"), static_cast<qint64>(energy.ActivePulses()));
    object.insert(QStringLiteral("energy_reactive_pulses"), static_cast<qint64>(energy.ReactivePulses()));
    object.insert(QStringLiteral("energy_kwh"), energy.ActiveKwh());
    object.insert(QStringLiteral("energy_kvarh"), energy.ReactiveKvarh());
}

// Heads both the table and the summary, since the energies below it hold only for this constant.
QString ConstantText(const TEnergyTotals& energy) {
    return QStringLiteral("constant %1 pulses/kWh").arg(energy.Constant());
}

// "sag AB 50 per. 7000 V at 12:00:00": the event and the device time of the request its reply answered.
QString EventCell(const std::optional<TDecodedEvent>& event) {
    // A dash keeps the cell filled for a module without an event.
    if (!event) {
        return QStringLiteral("—");
    }
    // The cell shows the time of day only: mid(11) skips a date of ten characters and the blank
    // after it.
    return QStringLiteral("%1 %2 %3 per. %4 V at %5")
        .arg(EventKindText(event->kind), EventPhaseText(event->phase))
        .arg(event->duration_periods)
        .arg(event->extremum_volts)
        .arg(DateTimeText(event->request_time).mid(11));
}

// The title of the voltage or current column: the modules' own names of it, in the order of the rows.
QString QuantityTitle(const std::vector<TModuleTally>& tallies, bool voltage) {
    // With both modules the voltage title is "Uab/Ucb, V"; with module 2 alone it is "Ucb, V". The
    // order is that of the tallies, as for the rows below it.
    QStringList names;
    for (const TModuleTally& tally : tallies) {
        const TQuantityNames quantity = QuantityNames(tally.Module());
        names.append(QString::fromLatin1(voltage ? quantity.voltage : quantity.current));
    }
    // Without tallies the title falls back to the bare "U, V" or "I, A" instead of starting with a
    // comma.
    if (names.isEmpty()) {
        names.append(voltage ? QStringLiteral("U") : QStringLiteral("I"));
    }
    return names.join(QLatin1Char('/')) + (voltage ? QStringLiteral(", V") : QStringLiteral(", A"));
}

// The events of each module: how many, and the newest one; the text is left-aligned, as text reads.
QStringList EventsTable(const std::vector<TModuleTally>& tallies) {
    const QString title = QStringLiteral("last event");
    QList<QStringList> rows;
    // Starts at the title's own length, 10, so that the column is never narrower than its heading;
    // longer events widen it below.
    qsizetype width = title.size();
    for (const TModuleTally& tally : tallies) {
        rows.append({QString::number(tally.Module()), QString::number(tally.Events()), EventCell(tally.LastEvent())});
        width = std::max(width, rows.back().back().size());
    }
    // A second pass, because the width is known only after the last row. Title and cells then have
    // equal length, so whichever side AlignedTable pads, the text stays at the left: a lone dash
    // gets nine blanks after it when no event is longer than the title.
    for (QStringList& row : rows) {
        row.back() = row.back().leftJustified(width);
    }
    QStringList lines =
        AlignedTable({QStringLiteral("module"), QStringLiteral("events"), title.leftJustified(width)}, rows);
    for (QString& line : lines) { // no blanks trailing a short event
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
    }
    return lines;
}

// Gives ten cells, the module and nine values, in the order of the headings of PollTable's first
// table.
QStringList ValuesRow(const TModuleTally& tally) {
    QStringList row{QString::number(tally.Module())};
    const auto& block = tally.LastBlock();
    // A module with no block yet still gets its row. The nine dashes stand for the nine values, so
    // that the row is as long as the others.
    if (!block) {
        for (int k = 0; k < 9; ++k) {
            row.append(QStringLiteral("—"));
        }
        return row;
    }
    // Both pulse counts share the last cell, which is why there are nine values and not ten.
    row << FixedText(block->p_watts, 1) << FixedText(block->q_vars, 1) << FixedText(block->u_volts, 0)
        << FixedText(block->i_amperes, 4) << FixedText(block->f_hertz, 2)
        << PhaseText(block->voltage_degrees, block->voltage_readings)
        << PhaseText(block->current_degrees, block->current_readings) << PowerFactorText(block->PowerFactor())
        << SignedText(block->active_pulses) + QLatin1Char('/') + SignedText(block->reactive_pulses);
    return row;
}

// Gives twelve cells: module, address, valid replies, six failure counts, fallbacks and two
// energies. TotalRow and the headings in PollTable have to keep the same number and order.
QStringList CountsRow(const TModuleTally& tally) {
    const int decimals = EnergyDecimals(tally.Energy().Constant());
    QStringList row{QString::number(tally.Module()), QString::number(tally.Address()),
                    QString::number(tally.ValidReplies())};
    for (const TReplyFailure failure : kFailures) {
        row.append(QString::number(tally.Failures(failure)));
    }
    // The decimals come from the module's own constant, as in EnergyText.
    row << QString::number(tally.PulseFallbacks()) << FixedText(tally.Energy().ActiveKwh(), decimals)
        << FixedText(tally.Energy().ReactiveKvarh(), decimals);
    return row;
}

// Only the energies are summed up. The nine cells between are left empty so that the two sums land
// under kWh and kvarh: 1 + 9 + 2 makes the twelve cells of CountsRow.
QStringList TotalRow(const TEnergyTotals& total) {
    const int decimals = EnergyDecimals(total.Constant());
    QStringList row{QStringLiteral("both")};
    for (int k = 0; k < 9; ++k) { // address, replies, the six failure counts and the pulse fallbacks
        row.append(QString());
    }
    row << FixedText(total.ActiveKwh(), decimals) << FixedText(total.ReactiveKvarh(), decimals);
    return row;
}

// Each arg call fills the lowest marker still open, so the calls must stand in the order of the
// numbers; the two pulse counts fill %14 and %15 together. A value added in the middle means
// renumbering the markers after it and putting its arg at the same place.
QString SummaryLine(const TModuleTally& tally) {
    return QStringLiteral("module %1 (address %2, %3): requests %4, valid replies %5 (short %6, full %7), "
                          "time-outs %8, inter-byte time-outs %9, CRC errors %10, wrong addresses %11, "
                          "wrong lengths %12, wrong function codes %13, pulses %14/%15, pulse fallbacks %16, "
                          "events %17, energy %18")
        .arg(tally.Module())
        .arg(tally.Address())
        .arg(tally.Port())
        .arg(tally.Requests())
        .arg(tally.ValidReplies())
        .arg(tally.ShortReplies())
        .arg(tally.FullReplies())
        .arg(tally.Failures(TReplyFailure::Timeout))
        .arg(tally.Failures(TReplyFailure::Gap))
        .arg(tally.Failures(TReplyFailure::Crc))
        .arg(tally.Failures(TReplyFailure::Address))
        .arg(tally.Failures(TReplyFailure::Length))
        .arg(tally.Failures(TReplyFailure::Function))
        .arg(SignedText(tally.Energy().ActivePulses()), SignedText(tally.Energy().ReactivePulses()))
        .arg(tally.PulseFallbacks())
        .arg(tally.Events())
        .arg(EnergyText(tally.Energy()));
}

// Said only of a module whose pulse counts fell back.
QString FallbackLine(const TModuleTally& tally) {
    // The callers ask for this line only above zero, so 1 gives "1 time" and more gives "times".
    const int times = tally.PulseFallbacks();
    return QStringLiteral("module %1: pulse counts fell back %2 %3: %4")
        .arg(tally.Module())
        .arg(times)
        .arg(times == 1 ? QStringLiteral("time") : QStringLiteral("times"), kFallbackMeaning);
}

// The JSON counterpart of SummaryLine. Counts are written even when they are zero, so the set of
// keys varies only by the fallback's explanation.
QJsonObject TallyJson(const TModuleTally& tally) {
    QJsonObject object{{QStringLiteral("module"), tally.Module()},
                       {QStringLiteral("address"), static_cast<qint64>(tally.Address())},
                       {QStringLiteral("port"), tally.Port()},
                       {QStringLiteral("requests"), tally.Requests()},
                       {QStringLiteral("valid_replies"), tally.ValidReplies()},
                       {QStringLiteral("short_replies"), tally.ShortReplies()},
                       {QStringLiteral("full_replies"), tally.FullReplies()}};
    // A failure count has the same key here that KindKey gives as the kind of a failed exchange,
    // so the two can be matched.
    for (const TReplyFailure failure : kFailures) {
        object.insert(QString::fromUtf8(FailureKey(failure)), tally.Failures(failure));
    }
    object.insert(QStringLiteral("pulse_fallbacks"), tally.PulseFallbacks());
    // The explanation goes out only where there is something to explain; a reader must not expect
    // this key.
    if (tally.PulseFallbacks() > 0) {
        object.insert(QStringLiteral("pulse_fallback_meaning"), kFallbackMeaning);
    }
    object.insert(QStringLiteral("events"), tally.Events());
    object.insert(QStringLiteral("last_event"), EventJson(tally.LastEvent()));
    AddEnergyJson(object, tally.Energy());
    return object;
}

} // namespace

// A failed exchange shows its detail, a full reply its block, and a short reply neither. The
// energy closes the line in all three cases, so the running figure can also be followed across
// failures.
QString ExchangeLine(const TExchangeReport& report) {
    QString line = QStringLiteral("%1 module %2 (address %3): %4")
                       .arg(report.time.toString(QStringLiteral("HH:mm:ss.zzz")))
                       .arg(report.module)
                       .arg(report.address)
                       .arg(KindText(report.outcome));
    if (report.outcome.failure) {
        line += QStringLiteral(", ") + QString::fromStdString(report.outcome.detail);
    } else if (report.outcome.reply->block) {
        line += QStringLiteral("  ") + BlockLine(*report.outcome.reply->block);
    }
    return line + QStringLiteral("  energy ") + EnergyText(report.energy);
}

QJsonObject ExchangeJson(const TExchangeReport& report) {
    // The reply time is rounded to thousandths of a millisecond: 3.2504167 becomes 3250 after the
    // multiplication and rounding, then 3.25.
    QJsonObject object{{QStringLiteral("time"), report.time.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("module"), report.module},
                       {QStringLiteral("address"), static_cast<qint64>(report.address)},
                       {QStringLiteral("kind"), KindKey(report.outcome)},
                       {QStringLiteral("full_asked"), report.full_asked},
                       {QStringLiteral("reply_ms"), std::round(report.outcome.reply_msecs * 1000) / 1000}};
    // "detail" exists only for a failure and the measured values only for a full reply; a short
    // one has just the common keys and the energy.
    if (report.outcome.failure) {
        object.insert(QStringLiteral("detail"), QString::fromStdString(report.outcome.detail));
    } else if (report.outcome.reply->block) {
        AddBlockJson(object, *report.outcome.reply->block, report.module);
    }
    AddEnergyJson(object, report.energy);
    return object;
}

// The compact form has no line breaks, which is what lets one object stand on one line of output.
QString CompactJson(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Builds three tables under one heading line: the values, the events and the counts. Rows of a
// module appear in the order of the tallies in all three.
QStringList PollTable(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds) {
    QList<QStringList> values;
    QList<QStringList> counts;
    for (const TModuleTally& tally : tallies) {
        values.append(ValuesRow(tally));
        counts.append(CountsRow(tally));
    }
    // The total goes under the counts only, as the values of two modules have no sum shown here.
    // It is added even when a single module is polled.
    counts.append(TotalRow(total));
    QStringList lines{QStringLiteral("round %1, %2").arg(rounds).arg(ConstantText(total)), QString()};
    // The ten headings here belong to ValuesRow and the twelve further down to CountsRow; a column
    // changed in one place must be changed in the other. The two quantity titles are built from
    // the tallies because the modules measure different voltages and currents.
    lines += AlignedTable({QStringLiteral("module"), QStringLiteral("P, W"), QStringLiteral("Q, var"),
                           QuantityTitle(tallies, true), QuantityTitle(tallies, false), QStringLiteral("F, Hz"),
                           QStringLiteral("φU, °"), QStringLiteral("φI, °"), QStringLiteral("cos φ"),
                           QStringLiteral("pulses P/Q")},
                          values);
    lines.append(QString());
    lines += EventsTable(tallies);
    lines.append(QString());
    lines += AlignedTable({QStringLiteral("module"), QStringLiteral("address"), QStringLiteral("replies"),
                           QStringLiteral("time-outs"), QStringLiteral("inter-byte"), QStringLiteral("CRC"),
                           QStringLiteral("wrong addr"), QStringLiteral("wrong len"), QStringLiteral("wrong func"),
                           QStringLiteral("fell back"), QStringLiteral("kWh"), QStringLiteral("kvarh")},
                          counts);
    return lines;
}

// Gives the heading, one line for each module and the common energy at the end.
QStringList SummaryLines(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds) {
    QStringList lines{QStringLiteral("summary after %1 rounds, %2").arg(rounds).arg(ConstantText(total))};
    for (const TModuleTally& tally : tallies) {
        lines.append(SummaryLine(tally));
        // The explanation follows its own module's line, so with two modules it stays clear which
        // one it speaks of.
        if (tally.PulseFallbacks() > 0) {
            lines.append(FallbackLine(tally));
        }
    }
    lines.append(QStringLiteral("both modules: energy ") + EnergyText(total));
    return lines;
}

// Keeps the modules in an array in the order of the tallies, while the energy of the total stands
// at the top level under the same keys as inside a module.
QJsonObject SummaryJson(const std::vector<TModuleTally>& tallies, const TEnergyTotals& total, int rounds) {
    QJsonArray modules;
    for (const TModuleTally& tally : tallies) {
        modules.append(TallyJson(tally));
    }
    // The kind "summary" sets this object apart from those of the exchanges, whose kind is full,
    // short or a failure's key, when both are read from one stream.
    QJsonObject object{{QStringLiteral("kind"), QStringLiteral("summary")},
                       {QStringLiteral("rounds"), rounds},
                       {QStringLiteral("constant"), static_cast<qint64>(total.Constant())},
                       {QStringLiteral("modules"), modules}};
    AddEnergyJson(object, total);
    return object;
}
