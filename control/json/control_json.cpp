#include "control/json/control_json.h"

#include <cmath>
#include <string>
#include <utility>

#include <QJsonArray>
#include <QStringList>

#include "base/time_text.h"
#include "control/json/fault_json.h"
#include "control/json/json_fields.h"
#include "model/result_rows.h"
#include "module/event_kind.h"

namespace {

constexpr double kLargestCellNumber = 1e12;
constexpr int kLongestCellText = 64;
constexpr int kLargestEventNumber = 65535;
constexpr int kLargestConstant = 9999;

const char* const kMethodNames[] = {"load", "current"};

} // namespace

QString MethodWord(int method) {
    return QLatin1String(kMethodNames[method == TNetworkInputs::kCurrentMethod ? 1 : 0]);
}

namespace {

QStringList MethodNames() {
    return {QLatin1String(kMethodNames[0]), QLatin1String(kMethodNames[1])};
}

QStringList KindWords() {
    QStringList words;
    for (const TEventKindNames& names : kEventKinds) {
        words << QString::fromLatin1(names.word.data(), static_cast<qsizetype>(names.word.size()));
    }
    return words;
}

// A cell: a number written in the locale's form, or a text taken as it is.
TResult<std::string> CellText(const TJsonFields& cells, const QString& name, const QLocale& locale) {
    const QJsonValue value = cells.Value(name);
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() > kLongestCellText) {
            return cells.Wrong(name, QStringLiteral("is longer than %1 characters").arg(kLongestCellText));
        }
        return text.toStdString();
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) > kLargestCellNumber) {
            return cells.Wrong(name, QStringLiteral("must lie between -1e12 and 1e12"));
        }
        // The C locale's form with the locale's decimal separator: the locale's own form may use signs and digits
        // other than ASCII ones (U+2212 as minus, "×10^" as exponent), which the methods do not read as numbers.
        QString text = QLocale::c().toString(number, 'g', 15);
        text.replace(QLatin1Char('.'), locale.decimalPoint());
        return text.toStdString();
    }
    return cells.Wrong(name, QStringLiteral("must be a number or a text"));
}

QStringList CellNames(int method) {
    QStringList names;
    for (const TCellPlace& place : InputCellPlaces()) {
        if (place.method == method) {
            names << QString::fromUtf8(place.name.data(), static_cast<qsizetype>(place.name.size()));
        }
    }
    return names;
}

TResult<void> ParseCells(const TJsonFields& body, int method, TNetworkChange& change, const QLocale& locale) {
    const QString group = QLatin1String(kMethodNames[method]);
    if (!body.Has(group)) {
        return {};
    }
    if (!body.Value(group).isObject()) {
        return body.Wrong(group, QStringLiteral("must be an object of cells"));
    }
    const TJsonFields cells(body.Value(group).toObject(), body.Path(group) + QLatin1Char('.'));
    if (auto known = cells.OnlyKnown(CellNames(method)); !known) {
        return known.Error();
    }
    for (const QString& name : cells.Object().keys()) {
        auto text = CellText(cells, name, locale);
        if (!text) {
            return text.Error();
        }
        change.cells.emplace_back(FindInputCell(method, name.toStdString())->cell, std::move(text).Value());
    }
    return {};
}

// Hertz with at most two decimals, below 100, written as the two edits take them.
TResult<void> ParseHertz(const TJsonFields& body, TNetworkChange& change) {
    const double hertz = body.Value(QStringLiteral("frequency")).toDouble();
    const double hundredths = std::round(hertz * 100);
    if (!(hertz >= 0 && hertz < 100) || std::fabs(hertz * 100 - hundredths) > 1e-6) {
        return body.Wrong(QStringLiteral("frequency"),
                          QStringLiteral("must lie from 0 to 99.99 Hz with at most two decimals"));
    }
    const int whole = static_cast<int>(hundredths) / 100;
    change.frequency_whole = std::to_string(whole);
    change.frequency_hundredths =
        QStringLiteral("%1").arg(static_cast<int>(hundredths) % 100, 2, 10, QLatin1Char('0')).toStdString();
    return {};
}

TResult<void> ParseFrequency(const TJsonFields& body, TNetworkChange& change) {
    const QString field = QStringLiteral("frequency");
    const QJsonValue value = body.Value(field);
    if (value.isDouble()) {
        return ParseHertz(body, change);
    }
    if (!value.isObject()) {
        return body.Wrong(field,
                          QStringLiteral("must be a number of hertz or {\"whole\": text, \"hundredths\": text}"));
    }
    const TJsonFields parts(value.toObject(), body.Path(field) + QLatin1Char('.'));
    if (auto known = parts.OnlyKnown({QStringLiteral("whole"), QStringLiteral("hundredths")}); !known) {
        return known.Error();
    }
    for (const QString& part : {QStringLiteral("whole"), QStringLiteral("hundredths")}) {
        if (!parts.Has(part)) {
            continue;
        }
        if (!IsDigitText(parts.Value(part), 2)) {
            return parts.Wrong(part, QStringLiteral("must be a text of at most 2 digits, as the edit takes it"));
        }
        (part == QLatin1String("whole") ? change.frequency_whole : change.frequency_hundredths) =
            parts.Value(part).toString().toStdString();
    }
    return {};
}

TResult<void> ParseConstant(const TJsonFields& body, TNetworkChange& change) {
    const QString field = QStringLiteral("constant");
    const QJsonValue value = body.Value(field);
    if (value.isDouble()) {
        const auto constant = body.WholeNumber(field, 0, kLargestConstant);
        if (!constant) {
            return constant.Error();
        }
        change.constant = std::to_string(constant.Value());
        return {};
    }
    if (IsDigitText(value, 4)) {
        change.constant = value.toString().toStdString();
        return {};
    }
    return body.Wrong(field, WholeNumberRange(0, kLargestConstant) + QStringLiteral(", or a text of at most 4 digits"));
}

TResult<void> ParseSwitch(const TJsonFields& body, TNetworkChange& change) {
    const QString field = QStringLiteral("no_phase_data");
    if (!body.Value(field).isBool()) {
        return body.Wrong(field, QStringLiteral("must be true or false"));
    }
    change.no_phase_data = body.Value(field).toBool();
    return {};
}

TResult<TNetworkChange> ReadNetworkChange(const TJsonFields& body, const QLocale& locale) {
    if (auto known =
            body.OnlyKnown({QStringLiteral("method"), QStringLiteral("load"), QStringLiteral("current"),
                            QStringLiteral("frequency"), QStringLiteral("constant"), QStringLiteral("no_phase_data")});
        !known) {
        return known.Error();
    }
    TNetworkChange change;
    if (body.Has(QStringLiteral("method"))) {
        const auto method = body.OneOf(QStringLiteral("method"), MethodNames());
        if (!method) {
            return method.Error();
        }
        change.method = method.Value();
    }
    for (int method : {TNetworkInputs::kLoadMethod, TNetworkInputs::kCurrentMethod}) {
        if (auto cells = ParseCells(body, method, change, locale); !cells) {
            return cells.Error();
        }
    }
    const std::pair<const char*, TResult<void> (*)(const TJsonFields&, TNetworkChange&)> fields[] = {
        {"frequency", &ParseFrequency}, {"constant", &ParseConstant}, {"no_phase_data", &ParseSwitch}};
    for (const auto& [name, parse] : fields) {
        if (!body.Has(QLatin1String(name))) {
            continue;
        }
        if (auto parsed = parse(body, change); !parsed) {
            return parsed.Error();
        }
    }
    return change;
}

// A duration or an extremum: a whole number in range, or a text of digits as the edit takes it.
TResult<std::string> EventNumber(const TJsonFields& body, const QString& field, int least) {
    if (!body.Has(field)) {
        return body.Missing(field);
    }
    const QJsonValue value = body.Value(field);
    if (value.isDouble()) {
        const auto number = body.WholeNumber(field, least, kLargestEventNumber);
        if (!number) {
            return number.Error();
        }
        return std::to_string(number.Value());
    }
    if (IsDigitText(value, 5)) {
        return value.toString().toStdString();
    }
    return body.Wrong(field, WholeNumberRange(least, kLargestEventNumber));
}

TResult<TEventRequest> ReadEventRequest(const TJsonFields& body) {
    if (auto known = body.OnlyKnown(
            {QStringLiteral("kind"), QStringLiteral("phase"), QStringLiteral("duration"), QStringLiteral("extremum")});
        !known) {
        return known.Error();
    }
    TEventRequest event;
    const auto kind = body.OneOf(QStringLiteral("kind"), KindWords());
    if (!kind) {
        return kind.Error();
    }
    event.kind = kEventKinds[static_cast<std::size_t>(kind.Value())].kind;
    const auto phase = body.OneOf(QStringLiteral("phase"), {QStringLiteral("AB"), QStringLiteral("BC")});
    if (!phase) {
        return phase.Error();
    }
    event.phase = static_cast<TEventPhase>(phase.Value());
    auto duration = EventNumber(body, QStringLiteral("duration"), 1);
    if (!duration) {
        return duration.Error();
    }
    auto extremum = EventNumber(body, QStringLiteral("extremum"), 0);
    if (!extremum) {
        return extremum.Error();
    }
    event.duration = std::move(duration).Value();
    event.extremum = std::move(extremum).Value();
    return event;
}

} // namespace

TResult<TNetworkChange> ParseNetworkChange(const QJsonObject& body, const QLocale& locale) {
    return ReadNetworkChange(TJsonFields(body), locale);
}

TResult<TEventRequest> ParseEventRequest(const QJsonObject& body) {
    return ReadEventRequest(TJsonFields(body));
}

QJsonObject ApplyResultToJson(const TApplyResult& result) {
    QJsonArray cells;
    for (const auto& row : result.cells) {
        cells.append(Strings(row));
    }
    return QJsonObject{
        {QStringLiteral("parameter_log"), Strings(result.log)},
        {QStringLiteral("results"), cells},
        {QStringLiteral("error"), QString::fromStdString(result.error)},
    };
}

QJsonArray UnreadCellsToJson(const std::vector<TUnreadCell>& cells) {
    QJsonArray warnings;
    for (const TUnreadCell& unread : cells) {
        const TCellPlace& place = PlaceOf(unread.cell);
        const QString name = MethodNames().at(place.method) + QLatin1Char('.') +
                             QString::fromLatin1(place.name.data(), static_cast<qsizetype>(place.name.size()));
        const QString text = QString::fromStdString(unread.text);
        warnings.append(QJsonObject{
            {QStringLiteral("cell"), name},
            {QStringLiteral("text"), text},
            {QStringLiteral("value_used"), unread.value_used},
            {QStringLiteral("warning"), QStringLiteral("The cell \"%1\" holds \"%2\", which is not a number; the "
                                                       "method took %3 instead.")
                                            .arg(name, text)
                                            .arg(unread.value_used)},
        });
    }
    return warnings;
}

QJsonObject ArmedEventToJson(const TArmedEvent& armed) {
    QJsonObject answer{{QStringLiteral("armed"), true}, {QStringLiteral("replaced"), QJsonValue()}};
    if (!armed.replaced) {
        return answer;
    }
    const TDecodedEvent& event = *armed.replaced;
    const QString kind = event.kind ? KindWords().at(static_cast<int>(*event.kind)) : QStringLiteral("unknown");
    const QString phase = !event.phase                      ? QStringLiteral("unknown")
                          : *event.phase == TEventPhase::AB ? QStringLiteral("AB")
                                                            : QStringLiteral("BC");
    answer.insert(QStringLiteral("replaced"), QJsonObject{{QStringLiteral("kind"), kind},
                                                          {QStringLiteral("phase"), phase},
                                                          {QStringLiteral("duration"), event.duration_periods},
                                                          {QStringLiteral("extremum"), event.extremum_volts}});
    answer.insert(QStringLiteral("warning"),
                  QStringLiteral("The pending event (%1 %2, %3 periods, %4 V), which no full reply had carried yet, "
                                 "was replaced.")
                      .arg(kind, phase)
                      .arg(event.duration_periods)
                      .arg(event.extremum_volts));
    return answer;
}
