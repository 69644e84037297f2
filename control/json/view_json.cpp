/*
 * Builds JSON answers about the bench: its state, counters, vector diagram, exchange rows and
 * energy. The helpers of the unnamed namespace turn small values and records into JSON, and the
 * functions after them put those parts together, ViewToJson calling CountersToJson for each
 * module. What they are given is only read. DiagramArea works the other way round: it checks the
 * query for the size that DiagramToJson can lay the diagram out in. Unknown values such as an
 * angle, a frequency or a block go out as null, so that they cannot pass for zero.
 */
#include "control/json/view_json.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <QJsonArray>
#include <QString>

#include "base/time_text.h"
#include "control/json/control_json.h"
#include "control/json/fault_json.h"
#include "model/result_rows.h"
#include "module/event_kind.h"
#include "module/frame_decoder.h"
#include "module/frame_layout.h"
#include "station/diagram_layout.h"

namespace {

// A time of the interface, as every answer writes it.
QString IsoTime(TDateTime time) {
    return QString::fromStdString(IsoDateTimeText(time));
}

QJsonObject Point(QPointF point) {
    return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

QString KindName(TPhasorKind kind) {
    // With no default, a compiler can warn about an enumerator that has no case here. Until it
    // gets one, such a value leaves the switch and is named "line_voltage".
    switch (kind) {
    case TPhasorKind::PhaseVoltage:
        return QStringLiteral("phase_voltage");
    case TPhasorKind::Current:
        return QStringLiteral("current");
    case TPhasorKind::LineVoltage:
        break;
    }
    return QStringLiteral("line_voltage");
}

QString Colour(const QString& name) {
    // Padded with zeros to six hex digits, so that a colour with little or no red keeps its full
    // length: 0x00FF00 gives "#00ff00", not "#ff00".
    return QStringLiteral("#%1").arg(VectorRgb(name), 6, 16, QLatin1Char('0'));
}

QString Hex(const ByteString& bytes) {
    // Two digits a byte with a blank between bytes, in capitals: the bytes 1 and 171 give "01 AB".
    // No bytes give an empty text, not null.
    return QString::fromLatin1(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex(' ')).toUpper();
}

// Built like KindName: a kind without a case of its own comes out as "ignored".
QString ReplyName(TExchangeRowKind kind) {
    switch (kind) {
    case TExchangeRowKind::Short:
        return QStringLiteral("short");
    case TExchangeRowKind::Full:
        return QStringLiteral("full");
    case TExchangeRowKind::Fault:
        return QStringLiteral("fault");
    case TExchangeRowKind::Ignored:
        break;
    }
    return QStringLiteral("ignored");
}

QJsonValue Degrees(const std::optional<double>& degrees) {
    // A default QJsonValue is null, which keeps an angle that is not known apart from a true 0
    // degrees.
    return degrees ? QJsonValue(*degrees) : QJsonValue();
}

// No event at all gives null in place of the object. Within an event, "kind" and "phase" can each
// be null on their own, while "word" and the other fields are still given.
QJsonValue EventToJson(const std::optional<TDecodedEvent>& event) {
    if (!event) {
        return {};
    }
    // The length is passed along with the data because the word is a view, which need not end in a
    // zero byte.
    const QJsonValue kind =
        event->kind ? QJsonValue(QString::fromUtf8(EventKindNames(*event->kind).word.data(),
                                                   static_cast<qsizetype>(EventKindNames(*event->kind).word.size())))
                    : QJsonValue();
    const QJsonValue phase = !event->phase                      ? QJsonValue()
                             : *event->phase == TEventPhase::AB ? QJsonValue(QStringLiteral("AB"))
                                                                : QJsonValue(QStringLiteral("BC"));
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("word"), event->word},
                       {QStringLiteral("phase"), phase},
                       {QStringLiteral("duration"), event->duration_periods},
                       {QStringLiteral("extremum"), event->extremum_volts},
                       {QStringLiteral("request_time"), IsoTime(event->request_time)}};
}

// Null when the row has no decoded block. Inside a block the two angles and the event may each be
// null independently of the measured values.
QJsonValue BlockToJson(const std::optional<TDecodedBlock>& block) {
    if (!block) {
        return {};
    }
    return QJsonObject{{QStringLiteral("p"), block->p_watts},
                       {QStringLiteral("q"), block->q_vars},
                       {QStringLiteral("u"), block->u_volts},
                       {QStringLiteral("i"), block->i_amperes},
                       {QStringLiteral("f"), block->f_hertz},
                       {QStringLiteral("active_pulses"), block->active_pulses},
                       {QStringLiteral("reactive_pulses"), block->reactive_pulses},
                       {QStringLiteral("voltage_degrees"), Degrees(block->voltage_degrees)},
                       {QStringLiteral("current_degrees"), Degrees(block->current_degrees)},
                       {QStringLiteral("event"), EventToJson(block->event)}};
}

QJsonValue RequestToJson(const std::optional<TDecodedRequest>& request) {
    if (!request) {
        return {};
    }
    return QJsonObject{{QStringLiteral("address"), static_cast<qint64>(request->address)},
                       {QStringLiteral("gps"), request->Gps()},
                       {QStringLiteral("rtc"), request->Rtc()},
                       {QStringLiteral("device_time"), IsoTime(request->device_time)}};
}

// The number is handed in by ExchangeRowsToJson, which works it out from the row's place among all
// the rows made. "request" and "block" are null where nothing was decoded, but the fields stay.
QJsonObject RowToJson(const TExchangeRow& row, std::uint64_t number) {
    QJsonObject object{{QStringLiteral("number"), static_cast<qint64>(number)},
                       {QStringLiteral("time"), IsoTime(row.time)},
                       {QStringLiteral("reply"), ReplyName(row.kind)},
                       {QStringLiteral("after_break"), row.after_break},
                       {QStringLiteral("request"), RequestToJson(row.request)},
                       {QStringLiteral("block"), BlockToJson(row.block)},
                       {QStringLiteral("reason"), QString::fromStdString(row.reason)},
                       {QStringLiteral("received"), Hex(row.received)},
                       {QStringLiteral("sent"), Hex(row.sent)}};
    // The faults that shaped this reply (or, on a fault's own row, that fault), by their words.
    QJsonArray faults;
    // "fault" is an array although its name is singular, since several faults can shape one reply.
    // A reply with none gives an empty array, not null.
    for (const TFaultKind kind : row.faults) {
        const std::string_view word = FaultKindNames(kind).word;
        faults.append(QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())));
    }
    object.insert(QStringLiteral("fault"), faults);
    return object;
}

// The one form for pulses with their energy, used for a module, for its shares and for the totals,
// so that a field added here appears in all of them.
QJsonObject EnergyOf(std::int64_t active, std::int64_t reactive, double kwh, double kvarh) {
    // std::int64_t is long on some platforms while qint64 is long long; without the cast the
    // choice among QJsonValue's number constructors would be ambiguous there.
    return QJsonObject{{QStringLiteral("active_pulses"), static_cast<qint64>(active)},
                       {QStringLiteral("reactive_pulses"), static_cast<qint64>(reactive)},
                       {QStringLiteral("kwh"), kwh},
                       {QStringLiteral("kvarh"), kvarh}};
}

QJsonObject PulsePair(std::int64_t active, std::int64_t reactive) {
    return QJsonObject{{QStringLiteral("active_pulses"), static_cast<qint64>(active)},
                       {QStringLiteral("reactive_pulses"), static_cast<qint64>(reactive)}};
}

// A module's share of the pulses as the energy answer gives it.
QJsonObject ShareOf(const TEnergyLedger& ledger, std::size_t k, TPulseShare share) {
    return EnergyOf(ledger.ActivePulses(k, share), ledger.ReactivePulses(k, share), ledger.ActiveKwh(k, share),
                    ledger.ReactiveKvarh(k, share));
}

// A line's share of the pulses: {"active": [m1, m2], "reactive": [m1, m2], "kwh", "kvarh"}.
QJsonObject LineShare(const TEnergyLine& line, const std::array<std::int64_t, 2>& active,
                      const std::array<std::int64_t, 2>& reactive) {
    // The line itself turns pulses into energy, so the counts passed in must be those of the same
    // line. Index 0 is the first module and index 1 the second; the energies are the two modules'
    // sum, the pulses stay apart.
    return QJsonObject{
        {QStringLiteral("active"), QJsonArray{static_cast<qint64>(active[0]), static_cast<qint64>(active[1])}},
        {QStringLiteral("reactive"), QJsonArray{static_cast<qint64>(reactive[0]), static_cast<qint64>(reactive[1])}},
        {QStringLiteral("kwh"), line.Energy(active[0]) + line.Energy(active[1])},
        {QStringLiteral("kvarh"), line.Energy(reactive[0]) + line.Energy(reactive[1])}};
}

// The status of the last request answered, for scripts: booleans and an ISO 8601 time; nulls before any.
QJsonObject RequestToJson(const std::optional<TRequestStatus>& request) {
    // Unlike the overload for a decoded request, which gives a bare null, this one keeps the
    // object and its three fields, so a script can read request.gps without testing "request"
    // first.
    if (!request) {
        return QJsonObject{{QStringLiteral("gps"), QJsonValue()},
                           {QStringLiteral("rtc"), QJsonValue()},
                           {QStringLiteral("device_time"), QJsonValue()}};
    }
    return QJsonObject{{QStringLiteral("gps"), request->gps},
                       {QStringLiteral("rtc"), request->rtc},
                       {QStringLiteral("device_time"), IsoTime(request->device_time)}};
}

// The results table with the caption of each row: [{"label": "P, Вт", "sum": ..., "phase_a": ...}, ...].
QJsonArray ResultRowsToJson(const TResultCells& cells) {
    // Column c of the cells is named by kKeys[c], so the order must follow the table's columns,
    // where phase C stands before phase B. Sorting these words would swap two phases in the
    // answer, and a row with a fifth column would read past the end.
    static const char* const kKeys[] = {"sum", "phase_a", "phase_c", "phase_b"};
    QJsonArray rows;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        // The caption is found by the row's index, so kResultRowCodes must list the rows in the
        // order of the cells and be at least as long.
        QJsonObject row{{QStringLiteral("label"), QString::fromStdString(GetElectroParam(kResultRowCodes[r]))}};
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            row.insert(QLatin1String(kKeys[c]), QString::fromStdString(cells[r][c]));
        }
        rows.append(row);
    }
    return rows;
}

bool IsDigits(const std::string& text) {
    // True for an empty text as well; Hertz therefore tests for one itself where it matters.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The frequency the modules report, in hertz; null when the texts are not digits (no sign, blank or line feed: what
// toInt alone would also take).
QJsonValue Hertz(const TNetworkInputs& inputs) {
    const std::string& whole_text = inputs.frequency_whole;
    const std::string& hundredths_text = inputs.frequency_hundredths;
    // Nine digits at most keep the number within an int (999999999), so std::stoi cannot throw for
    // its range, and the digit test keeps it from throwing for its form. An empty whole part gives
    // null, but empty hundredths are allowed and count as 0.
    if (whole_text.empty() || whole_text.size() > 9 || hundredths_text.size() > 9 || !IsDigits(whole_text) ||
        !IsDigits(hundredths_text)) {
        return QJsonValue();
    }
    const int whole = std::stoi(whole_text);
    const int hundredths = hundredths_text.empty() ? 0 : std::stoi(hundredths_text);
    // The second text counts hundredths and is not a decimal fraction: "49" and "98" give 49.98,
    // while "49" and "5" give 49.05, not 49.5.
    return whole + hundredths / 100.0;
}

// What the module reports, in units, read by the master's decoder from the segments the module sends: a block of
// its measurement and phase segments with no pulses and no event. Null before the module has a measurement.
QJsonValue ValuesToJson(const TModuleState& m) {
    // The size of the measurement segment tells whether there is one; with any other size the
    // parts joined below would not stand at their places in the block.
    if (m.prefix.size() != data_block::kMeasurementSize) {
        return QJsonValue(QJsonValue::Null);
    }
    // The zero bytes hold the place of the pulses between the two segments. Without them the phase
    // segment would move forward and the decoder would read it at the wrong offset.
    ByteString segments = m.prefix + ByteString(data_block::kPulsesSize, '\0') + m.middlefix;
    // Fills the block with zeros up to its full size: the event's place, and the phase segment's
    // too when the module has none.
    segments.resize(data_block::kSize, '\0');
    const TDecodedBlock block = DecodeDataBlock(segments);
    // The pulse rates are taken from the module's state and not from the block, whose pulse bytes
    // were zeroed above. "phase_data" is true as soon as one of the two angles is known.
    QJsonObject values{
        {QStringLiteral("p_w"), block.p_watts},
        {QStringLiteral("q_var"), block.q_vars},
        {QStringLiteral("u_v"), block.u_volts},
        {QStringLiteral("i_a"), block.i_amperes},
        {QStringLiteral("f_hz"), block.f_hertz},
        {QStringLiteral("period_ticks"), block.period_ticks},
        {QStringLiteral("phase_u_deg"), Degrees(block.voltage_degrees)},
        {QStringLiteral("phase_i_deg"), Degrees(block.current_degrees)},
        {QStringLiteral("active_pulses_per_second"), m.pa},
        {QStringLiteral("reactive_pulses_per_second"), m.qr},
        {QStringLiteral("phase_data"), block.voltage_degrees.has_value() || block.current_degrees.has_value()},
    };
    // Below 16 Hz, as the master reads it: a field that may stand for more than one angle gives them all.
    const std::pair<const char*, const std::vector<double>*> wrapped[] = {{"phase_u", &block.voltage_readings},
                                                                          {"phase_i", &block.current_readings}};
    // An ambiguous angle must not look like a certain one. For "phase_u" the insert replaces
    // "phase_u_deg" with null and adds "phase_u_candidates_deg" with all the readings. The
    // candidates field exists only in this case, and "phase_data" keeps the value it got from the
    // decoded angles.
    for (const auto& [key, readings] : wrapped) {
        if (!readings->empty()) {
            values.insert(QString::fromLatin1(key) + QStringLiteral("_deg"), QJsonValue(QJsonValue::Null));
            values.insert(QString::fromLatin1(key) + QStringLiteral("_candidates_deg"),
                          QJsonArray::fromVariantList(QVariantList(readings->begin(), readings->end())));
        }
    }
    return values;
}

} // namespace

QJsonObject CountersToJson(const TModuleCounters& c) {
    // "ignored" splits the requests left without a reply by cause and carries no total, unlike
    // "faults" and the dropped events further down.
    QJsonObject counters{
        {QStringLiteral("short_replies"), static_cast<qint64>(c.short_replies)},
        {QStringLiteral("full_replies"), static_cast<qint64>(c.full_replies)},
        {QStringLiteral("ignored"),
         QJsonObject{{QStringLiteral("address"), static_cast<qint64>(c.ignored_address)},
                     {QStringLiteral("function"), static_cast<qint64>(c.ignored_function)},
                     {QStringLiteral("length"), static_cast<qint64>(c.ignored_length)},
                     {QStringLiteral("crc"), static_cast<qint64>(c.ignored_crc)},
                     {QStringLiteral("more_than_one_request"), static_cast<qint64>(c.ignored_multiple)},
                     {QStringLiteral("timeout"), static_cast<qint64>(c.ignored_timeout)}}},
        {QStringLiteral("breaks"), static_cast<qint64>(c.breaks)},
        {QStringLiteral("bytes_in"), static_cast<qint64>(c.bytes_in)},
        {QStringLiteral("bytes_out"), static_cast<qint64>(c.bytes_out)},
        {QStringLiteral("active_pulses"), static_cast<qint64>(c.active_pulses)},
        {QStringLiteral("reactive_pulses"), static_cast<qint64>(c.reactive_pulses)},
        {QStringLiteral("events_sent"), static_cast<qint64>(c.events_sent)},
        {QStringLiteral("failed_writes"), static_cast<qint64>(c.failed_writes)},
        {QStringLiteral("faults"), InjectedToJson(c)},
    };
    // The pulses above by what became of their replies.
    counters.insert(QStringLiteral("delivered"), PulsePair(c.delivered_active_pulses, c.delivered_reactive_pulses));
    counters.insert(QStringLiteral("lost_to_faults"), PulsePair(c.lost_active_pulses, c.lost_reactive_pulses));
    // Every event armed: sent, given up by reason, or still pending.
    QJsonObject dropped;
    std::uint64_t dropped_total = 0;
    // The words and the counts are matched by index, so kEventDropWords must keep the order of
    // events_dropped. The sum is made in the same pass, which keeps "total" equal to the reasons
    // listed. No reason may itself be called "total", or the insert after the loop would replace
    // it.
    for (std::size_t k = 0; k < kEventDropCount; ++k) {
        dropped.insert(
            QString::fromLatin1(kEventDropWords[k].data(), static_cast<qsizetype>(kEventDropWords[k].size())),
            static_cast<qint64>(c.events_dropped[k]));
        dropped_total += c.events_dropped[k];
    }
    dropped.insert(QStringLiteral("total"), static_cast<qint64>(dropped_total));
    // "sent" repeats the top-level "events_sent" from the same counter, so the two agree within
    // one answer.
    counters.insert(QStringLiteral("events"),
                    QJsonObject{{QStringLiteral("armed"), static_cast<qint64>(c.events_armed)},
                                {QStringLiteral("sent"), static_cast<qint64>(c.events_sent)},
                                {QStringLiteral("dropped"), dropped}});
    return counters;
}

QJsonObject ViewToJson(const TBenchView& view) {
    QJsonObject inputs;
    // The cells of both input methods are given, each under its method's word, whichever is in
    // use; the "method" field further down names the chosen one. The list of places is walked once
    // for each method and filtered, so a cell belongs to the method its place names.
    for (int method : {TNetworkInputs::kLoadMethod, TNetworkInputs::kCurrentMethod}) {
        QJsonObject cells;
        for (const TCellPlace& place : InputCellPlaces()) {
            if (place.method == method) {
                cells.insert(QString::fromUtf8(place.name.data(), static_cast<qsizetype>(place.name.size())),
                             QString::fromStdString(CellText(view.inputs, place.cell)));
            }
        }
        inputs.insert(MethodWord(method), cells);
    }
    QJsonArray modules;
    // Ports and addresses are looked up with the module's index, so the view must hold one of each
    // for every module. Modules count from 1 in the answer: index 0 is module 1.
    for (std::size_t k = 0; k < view.modules.size(); ++k) {
        const TModuleState& m = view.modules[k];
        QJsonObject module{
            {QStringLiteral("module"), static_cast<int>(k + 1)},
            {QStringLiteral("port"), view.ports[k]},
            {QStringLiteral("address"), static_cast<qint64>(view.addresses[k])},
            {QStringLiteral("open"), m.open},
            {QStringLiteral("measurement_segment"), Hex(m.prefix)},
            {QStringLiteral("phase_segment"), Hex(m.middlefix)},
            {QStringLiteral("active_pulses_per_second"), m.pa},
            {QStringLiteral("reactive_pulses_per_second"), m.qr},
            {QStringLiteral("pending_event"), Hex(m.suffix)},
            {QStringLiteral("status"),
             QJsonArray{QString::fromStdString(m.status[0]), QString::fromStdString(m.status[1]),
                        QString::fromStdString(m.status[2])}},
            {QStringLiteral("request"), RequestToJson(m.request)},
            {QStringLiteral("log_lines"), static_cast<qint64>(m.line_count)},
            {QStringLiteral("counters"), CountersToJson(m.counters)},
            {QStringLiteral("values"), ValuesToJson(m)},
        };
        // Only a module on a pseudo-terminal of the bench's own has a master's end to name.
        if (!m.master_path.isEmpty()) {
            module.insert(QStringLiteral("master_path"), m.master_path);
        }
        modules.append(module);
    }
    // The answer starts as the last result's own object, and the bench's fields are added at the
    // same level. Since insert replaces a field of the same name, a new name here must not be one
    // the result already uses.
    QJsonObject state = ApplyResultToJson(view.last_result);
    state.insert(QStringLiteral("running"), view.running);
    state.insert(QStringLiteral("method"), MethodWord(view.inputs.method));
    state.insert(QStringLiteral("inputs"), inputs);
    // The two texts go out as they were entered, even when they are no numbers; "hertz" beside
    // them is then null.
    state.insert(QStringLiteral("frequency"),
                 QJsonObject{{QStringLiteral("whole"), QString::fromStdString(view.inputs.frequency_whole)},
                             {QStringLiteral("hundredths"), QString::fromStdString(view.inputs.frequency_hundredths)},
                             {QStringLiteral("hertz"), Hertz(view.inputs)}});
    state.insert(QStringLiteral("result_rows"), ResultRowsToJson(view.last_result.cells));
    state.insert(QStringLiteral("constant"), QString::fromStdString(view.inputs.constant));
    state.insert(QStringLiteral("no_phase_data"), view.inputs.no_phase_data);
    state.insert(QStringLiteral("decimal_separator"), QString::fromStdString(view.inputs.decimal_separator));
    state.insert(QStringLiteral("modules"), modules);
    return state;
}

QJsonObject DiagramToJson(const TApplyResult& applied, QSizeF area) {
    // The arrows, elements, radii and scales all come from this one layout, so they fit each other
    // and the given area. Points or scales from an answer for another size must not be mixed with
    // them.
    const TDiagramLayout layout = LayOutDiagram(applied.phasors, applied.modules, area);
    QJsonArray arrows;
    for (const TDiagramArrow& arrow : layout.arrows) {
        // Name and colour are tied: the colour is looked up by the arrow's name, not by its kind.
        arrows.append(QJsonObject{{QStringLiteral("name"), arrow.name},
                                  {QStringLiteral("kind"), KindName(arrow.kind)},
                                  {QStringLiteral("colour"), Colour(arrow.name)},
                                  {QStringLiteral("magnitude"), arrow.magnitude},
                                  {QStringLiteral("degrees"), arrow.degrees},
                                  {QStringLiteral("tip"), Point(arrow.tip)}});
    }
    QJsonArray elements;
    for (const TDiagramElement& element : layout.elements) {
        elements.append(QJsonObject{{QStringLiteral("module"), element.module},
                                    {QStringLiteral("voltage"), element.voltage},
                                    {QStringLiteral("current"), element.current},
                                    {QStringLiteral("voltage_degrees"), element.voltage_degrees},
                                    {QStringLiteral("current_degrees"), element.current_degrees},
                                    {QStringLiteral("angle_degrees"), element.angle_degrees},
                                    {QStringLiteral("p"), element.p},
                                    {QStringLiteral("q"), element.q}});
    }
    // The totals are the layout's own and are not added up again here, while the meter constant
    // comes from the applied result.
    return QJsonObject{{QStringLiteral("width"), area.width()},
                       {QStringLiteral("height"), area.height()},
                       {QStringLiteral("centre"), Point(layout.centre)},
                       {QStringLiteral("voltage_radius"), layout.voltage_radius},
                       {QStringLiteral("current_radius"), layout.current_radius},
                       {QStringLiteral("volts_per_pixel"), layout.volts_per_pixel},
                       {QStringLiteral("amperes_per_pixel"), layout.amperes_per_pixel},
                       {QStringLiteral("arrows"), arrows},
                       {QStringLiteral("elements"), elements},
                       {QStringLiteral("total_p"), layout.total_p},
                       {QStringLiteral("total_q"), layout.total_q},
                       {QStringLiteral("meter_constant"), applied.meter_constant}};
}

TResult<QSizeF> DiagramArea(const QUrlQuery& query) {
    // Both limits are allowed values themselves: 100 and 4000 pass, 99 and 4001 do not.
    constexpr int kSmallest = 100;
    constexpr int kLargest = 4000;
    // The size for a parameter that is absent, each side on its own: "width=800" alone gives 800
    // by 520, and an empty query gives 640 by 520.
    QSizeF area(640, 520);
    // A parameter given twice turns up twice here, but its first turn already fails the count of
    // its values, so neither value silently wins.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key != QLatin1String("width") && key != QLatin1String("height")) {
            return MakeError(TErrorKind::BadInput, QStringLiteral("The parameter \"%1\" is not known here; the diagram "
                                                                  "takes \"width\" and \"height\" only.")
                                                       .arg(key)
                                                       .toStdString());
        }
        // Digits only: a sign, a blank or a line feed around them is no size (toInt alone would take them).
        bool whole = query.allQueryItemValues(key).size() == 1 && !value.isEmpty() && value.size() <= 4 &&
                     std::all_of(value.begin(), value.end(),
                                 [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        // Four digits at most cannot overflow an int. The flag is used again for toInt's own
        // verdict, so the test below covers both the form and the conversion. Leading zeros are
        // taken: "0640" is 640, while "0099" is 99 and too small.
        const int pixels = whole ? value.toInt(&whole) : 0;
        if (!whole || pixels < kSmallest || pixels > kLargest) {
            return MakeError(TErrorKind::BadInput, QStringLiteral("The parameter \"%1\" must be given once, as whole "
                                                                  "pixels from %2 to %3.")
                                                       .arg(key)
                                                       .arg(kSmallest)
                                                       .arg(kLargest)
                                                       .toStdString());
        }
        (key == QLatin1String("width") ? area.rwidth() : area.rheight()) = pixels;
    }
    return area;
}

QJsonObject ExchangeRowsToJson(int module, const TExchangeRows& rows, std::uint64_t from, std::size_t limit) {
    const std::deque<TExchangeRow>& kept = rows.Rows();
    const std::uint64_t next = rows.Made();
    // Rows are numbered from 0 over all that were ever made, and only the latest are kept. With
    // 1000 made and 300 kept, the kept ones are 700 to 999. The difference relies on Made() never
    // being less than the number kept, as it is unsigned.
    const std::uint64_t oldest = next - kept.size();
    // The comparison comes first because the numbers are unsigned: with 50 rows made and a limit
    // of 100 the plain difference would wrap to a huge number and no row would be given.
    const std::uint64_t newest_share = next > limit ? next - limit : 0;
    // The latest of the three starts wins, so the limit keeps the newest rows and not those right
    // after `from`. With 1000 made, 300 kept and `from` 600, a limit of 100 starts at 900, and a
    // limit of 500 starts at 700, the oldest kept. A "first" above "from" tells the reader that
    // rows were skipped. A limit of 0 gives none.
    const std::uint64_t first = std::max({from, oldest, newest_share});
    QJsonArray given;
    // Subtracting the oldest number turns a row's number into its index in the deque. When `from`
    // lies at or past the end, the loop does not run.
    for (std::uint64_t number = first; number < next; ++number) {
        given.append(RowToJson(kept[static_cast<std::size_t>(number - oldest)], number));
    }
    // "next" is the `from` to ask with next time, to go on without repeats. A `from` past the end
    // is brought back for "first": asking from 1200 with 1000 made gives "first" 1000 and no rows.
    return QJsonObject{{QStringLiteral("module"), module},
                       {QStringLiteral("from"), static_cast<qint64>(from)},
                       {QStringLiteral("first"), static_cast<qint64>(std::min(first, next))},
                       {QStringLiteral("next"), static_cast<qint64>(next)},
                       {QStringLiteral("rows"), given}};
}

QJsonObject EnergyToJson(const TEnergyLedger& ledger) {
    QJsonArray modules;
    // These sums are gathered over the modules for "total" and cover all the pulses; the delivered
    // and lost shares are summed in a loop of their own at the end.
    std::int64_t active_sum = 0, reactive_sum = 0;
    double kwh_sum = 0, kvarh_sum = 0;
    for (std::size_t k = 0; k < TEnergyLedger::kModules; ++k) {
        QJsonObject module =
            EnergyOf(ledger.ActivePulses(k), ledger.ReactivePulses(k), ledger.ActiveKwh(k), ledger.ReactiveKvarh(k));
        module.insert(QStringLiteral("module"), static_cast<int>(k + 1));
        // What reached the master whole and intact, and what faults kept from it.
        module.insert(QStringLiteral("delivered"), ShareOf(ledger, k, TPulseShare::Delivered));
        module.insert(QStringLiteral("lost_to_faults"), ShareOf(ledger, k, TPulseShare::Lost));
        modules.append(module);
        active_sum += ledger.ActivePulses(k);
        reactive_sum += ledger.ReactivePulses(k);
        kwh_sum += ledger.ActiveKwh(k);
        kvarh_sum += ledger.ReactiveKvarh(k);
    }
    QJsonArray history;
    for (const TEnergyLine& line : ledger.Lines()) {
        // A line whose start was never set holds the default time, which is given as null so that
        // it does not read as a real date. The arrays name modules 0 and 1 outright, as LineShare
        // does, so another module would need changes here besides kModules.
        QJsonObject entry{
            {QStringLiteral("since"), line.since == TDateTime{} ? QJsonValue() : QJsonValue(IsoTime(line.since))},
            {QStringLiteral("constant"), line.constant},
            {QStringLiteral("active"),
             QJsonArray{static_cast<qint64>(line.active[0]), static_cast<qint64>(line.active[1])}},
            {QStringLiteral("reactive"),
             QJsonArray{static_cast<qint64>(line.reactive[0]), static_cast<qint64>(line.reactive[1])}},
            {QStringLiteral("kwh"), line.ActiveKwh(0) + line.ActiveKwh(1)},
            {QStringLiteral("kvarh"), line.ReactiveKvarh(0) + line.ReactiveKvarh(1)}};
        entry.insert(QStringLiteral("delivered"), LineShare(line, line.delivered_active, line.delivered_reactive));
        entry.insert(QStringLiteral("lost_to_faults"), LineShare(line, line.lost_active, line.lost_reactive));
        history.append(entry);
    }
    // The energies are added up from the modules and not worked out again from the summed pulses:
    // each line of the ledger has its own constant, so one count of pulses may stand for different
    // energies.
    QJsonObject total = EnergyOf(active_sum, reactive_sum, kwh_sum, kvarh_sum);
    // Sums each share over the modules in the same way and nests it in the total under the name
    // the modules use, so a reader can treat "total" like a module without a number.
    for (const auto& [key, share] : {std::pair{QStringLiteral("delivered"), TPulseShare::Delivered},
                                     std::pair{QStringLiteral("lost_to_faults"), TPulseShare::Lost}}) {
        std::int64_t active = 0, reactive = 0;
        double kwh = 0, kvarh = 0;
        for (std::size_t k = 0; k < TEnergyLedger::kModules; ++k) {
            active += ledger.ActivePulses(k, share);
            reactive += ledger.ReactivePulses(k, share);
            kwh += ledger.ActiveKwh(k, share);
            kvarh += ledger.ReactiveKvarh(k, share);
        }
        total.insert(key, EnergyOf(active, reactive, kwh, kvarh));
    }
    // The constant at the top is that of the last history line. The ledger must hold at least one
    // line, since back() on an empty container is undefined.
    return QJsonObject{{QStringLiteral("constant"), ledger.Lines().back().constant},
                       {QStringLiteral("modules"), modules},
                       {QStringLiteral("total"), total},
                       {QStringLiteral("history"), history}};
}
