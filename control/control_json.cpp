/*
 * Translates between the JSON of the control interface and the bench's own structures. Each of the
 * two request parsers first refuses unknown fields, then takes the known ones in a fixed order and
 * returns a TBodyError for the first fault, or the whole result. Accepted numbers become texts,
 * the same form in which a request may give them directly. In the other direction ViewToJson
 * builds the full state on top of ApplyResultToJson and CountersToJson. Nothing is kept between
 * calls, and both directions share the tables of method and cell names.
 */
#include "control/control_json.h"

#include <cmath>
#include <string_view>

#include <QJsonArray>
#include <QRegularExpression>

#include "module/event_kind.h"

namespace {

// The limit itself is allowed, on both sides of zero: 1e12 and -1e12 pass.
constexpr double kLargestCellNumber = 1e12;
constexpr int kLongestCellText = 64;
constexpr int kLargestEventNumber = 65535;

// The position of a name is its value: "current" is method 1, and ViewToJson turns the number back
// into the name through the same table. Reordering the names would swap the methods without an
// error.
const char* const kMethodNames[] = {"load", "current"};
// The position is cast straight to TEventPhase in ParseEventRequest, so the order here must follow
// the enumerators.
const char* const kPhaseNames[] = {"AB", "BC"};

TBodyError Error(const QString& field, const QString& what) {
    return TBodyError{QStringLiteral("The field \"%1\" %2.").arg(field, what)};
}

// An empty text passes, so a caller that accepts digits also accepts a field with nothing in it.
// The length is tested first, and a text that is too long does not reach the expression.
bool IsDigits(const QString& text, int longest) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    return text.size() <= longest && digits.match(text).hasMatch();
}

// The fields of an object other than the allowed ones.
std::optional<TBodyError> UnknownField(const QJsonObject& object, const QStringList& allowed, const QString& prefix) {
    // Stops at the first unknown key, in the order in which QJsonObject iterates. The prefix
    // serves the message alone: an unknown key "X" inside "load" is reported as "load.X", while
    // the comparison uses the bare key.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key())) {
            return TBodyError{QStringLiteral("The field \"%1%2\" is not known here; known fields: %3.")
                                  .arg(prefix, it.key(), allowed.join(QStringLiteral(", ")))};
        }
    }
    return std::nullopt;
}

// The comparison is exact, so "ab" does not match "AB". The parsers rely on -1 for values that are
// not strings too: QJsonValue::toString() gives an empty text for those, which equals no name in
// the tables.
int IndexOf(const QString& text, const char* const* names, int count) {
    for (int k = 0; k < count; ++k) {
        if (text == QLatin1String(names[k])) {
            return k;
        }
    }
    return -1;
}

QString Latin1(std::string_view text) {
    // The size is passed along because a string_view need not end with a zero character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString KindChoices() {
    QStringList list;
    // The list is built from the table of kinds, so a kind added there shows up in the error
    // message without a change here.
    for (const TEventKindNames& names : kEventKinds) {
        list << QStringLiteral("\"%1\"").arg(Latin1(names.word));
    }
    return list.join(QStringLiteral(", "));
}

QString Choices(const char* const* names, int count) {
    QStringList list;
    for (int k = 0; k < count; ++k) {
        list << QStringLiteral("\"%1\"").arg(QLatin1String(names[k]));
    }
    return list.join(QStringLiteral(", "));
}

// A cell: a number written in the locale's form, or a text taken as it is.
std::variant<std::string, TBodyError> CellText(const QJsonValue& value, const QString& field, const QLocale& locale) {
    // A text is checked for its length alone, and 64 characters still pass. Whether it reads as a
    // number is not decided here, so an empty text is accepted too.
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() > kLongestCellText) {
            return Error(field, QStringLiteral("is longer than %1 characters").arg(kLongestCellText));
        }
        return text.toStdString();
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) > kLargestCellNumber) {
            return Error(field, QStringLiteral("must lie between -1e12 and 1e12"));
        }
        // The C locale's form with the locale's decimal separator: the locale's own form may use signs and digits
        // other than ASCII ones (U+2212 as minus, "×10^" as exponent), which the methods do not read as numbers.
        QString text = QLocale::c().toString(number, 'g', 15);
        // With a decimal comma 0.5 becomes "0,5". The 15 significant digits above hide the noise
        // of binary fractions: 0.30000000000000004 becomes "0.3" before the separator is replaced.
        text.replace(QLatin1Char('.'), locale.decimalPoint());
        return text.toStdString();
    }
    return Error(field, QStringLiteral("must be a number or a text"));
}

// A missing group is no error and adds nothing. After an error, change may already hold some of
// the cells, so the caller must drop it, as ParseNetworkChange does by returning the error in its
// place.
std::optional<TBodyError> ParseCells(const QJsonObject& body, int method, TNetworkChange& change,
                                     const QLocale& locale) {
    const QString group = QLatin1String(kMethodNames[method]);
    if (!body.contains(group)) {
        return std::nullopt;
    }
    if (!body.value(group).isObject()) {
        return Error(group, QStringLiteral("must be an object of cells"));
    }
    const QJsonObject cells = body.value(group).toObject();
    QStringList names;
    // Collects the cell names of this method alone, so a name that belongs just to the other
    // method is reported as unknown.
    for (const TCellPlace& place : InputCellPlaces()) {
        if (place.method == method) {
            names << QString::fromUtf8(place.name.data(), static_cast<qsizetype>(place.name.size()));
        }
    }
    if (auto unknown = UnknownField(cells, names, group + QLatin1Char('.'))) {
        return unknown;
    }
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        // The pointer is used below without a test for null. That rests on the check above, which
        // has refused each key outside the names of this method, and on FindInputCell knowing the
        // same names as InputCellPlaces.
        const TCellPlace* place = FindInputCell(method, it.key().toStdString());
        auto text = CellText(it.value(), group + QLatin1Char('.') + it.key(), locale);
        if (auto* error = std::get_if<TBodyError>(&text)) {
            return *error;
        }
        change.cells.emplace_back(place->cell, std::get<std::string>(text));
    }
    return std::nullopt;
}

std::optional<TBodyError> ParseFrequency(const QJsonValue& value, TNetworkChange& change) {
    if (value.isDouble()) {
        const double hertz = value.toDouble();
        // Works in whole hundredths: 50.05 gives 5005, which is split into 50 and 5. The tolerance
        // on the next line is for binary rounding, as 0.07 * 100 comes out slightly above 7;
        // 49.985 is half a hundredth off and is refused.
        const double hundredths = std::round(hertz * 100);
        // The range is written as a negated "inside" test, so a value that is not a number would
        // be refused as well: each comparison with it is false.
        if (!(hertz >= 0 && hertz < 100) || std::fabs(hertz * 100 - hundredths) > 1e-6) {
            return Error(QStringLiteral("frequency"),
                         QStringLiteral("must lie from 0 to 99.99 Hz with at most two decimals"));
        }
        const int whole = static_cast<int>(hundredths) / 100;
        change.frequency_whole = std::to_string(whole);
        // Pads to two digits: for 50.05 the remainder 5 becomes "05". Without the padding the
        // fraction would be the text "5", as if it were five tenths.
        change.frequency_hundredths =
            QStringLiteral("%1").arg(static_cast<int>(hundredths) % 100, 2, 10, QLatin1Char('0')).toStdString();
        return std::nullopt;
    }
    if (!value.isObject()) {
        return Error(QStringLiteral("frequency"),
                     QStringLiteral("must be a number of hertz or {\"whole\": text, \"hundredths\": text}"));
    }
    const QJsonObject parts = value.toObject();
    if (auto unknown = UnknownField(parts, {QStringLiteral("whole"), QStringLiteral("hundredths")},
                                    QStringLiteral("frequency."))) {
        return unknown;
    }
    for (const QString& part : {QStringLiteral("whole"), QStringLiteral("hundredths")}) {
        // Each part may be left out, and its member of change then stays untouched. An object with
        // neither part is accepted and changes nothing.
        if (!parts.contains(part)) {
            continue;
        }
        const QString field = QStringLiteral("frequency.") + part;
        // The text is passed on as given, without padding: "5" stays "5", unlike the number form
        // above. An empty text is accepted.
        if (!parts.value(part).isString() || !IsDigits(parts.value(part).toString(), 2)) {
            return Error(field, QStringLiteral("must be a text of at most 2 digits, as the edit takes it"));
        }
        (part == QLatin1String("whole") ? change.frequency_whole : change.frequency_hundredths) =
            parts.value(part).toString().toStdString();
    }
    return std::nullopt;
}

std::optional<TBodyError> ParseConstant(const QJsonValue& value, TNetworkChange& change) {
    if (value.isDouble()) {
        const double constant = value.toDouble();
        // JSON has a single number type, so 5.0 is as good as 5 here, while 5.5 differs from its
        // floor and is refused. The range test also makes the cast to int below well defined.
        if (constant != std::floor(constant) || constant < 0 || constant > 9999) {
            return Error(QStringLiteral("constant"), QStringLiteral("must be a whole number from 0 to 9999"));
        }
        change.constant = std::to_string(static_cast<int>(constant));
        return std::nullopt;
    }
    // The text form keeps what was written: "0007" stays "0007", while the number 7 becomes "7".
    if (value.isString() && IsDigits(value.toString(), 4)) {
        change.constant = value.toString().toStdString();
        return std::nullopt;
    }
    return Error(QStringLiteral("constant"),
                 QStringLiteral("must be a whole number from 0 to 9999, or a text of at most 4 digits"));
}

// A duration or an extremum: a whole number in range, or a text of digits as the edit takes it.
std::variant<std::string, TBodyError> EventNumber(const QJsonObject& body, const QString& field, int least) {
    // Unlike the fields of a network change, this one is required, and its absence gets a message
    // of its own.
    if (!body.contains(field)) {
        return Error(field, QStringLiteral("is missing"));
    }
    const QJsonValue value = body.value(field);
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Both ends belong to the range. The lower one comes from the caller: 0 is refused as a
        // duration but accepted as an extremum.
        if (number != std::floor(number) || number < least || number > kLargestEventNumber) {
            return Error(field,
                         QStringLiteral("must be a whole number from %1 to %2").arg(least).arg(kLargestEventNumber));
        }
        return std::to_string(static_cast<int>(number));
    }
    // A text is judged by its form alone, up to five digits, and least plays no part. Leading
    // zeros are kept, so "00010" goes on unchanged.
    if (value.isString() && IsDigits(value.toString(), 5)) {
        return value.toString().toStdString();
    }
    return Error(field, QStringLiteral("must be a whole number from %1 to %2").arg(least).arg(kLargestEventNumber));
}

// Texts of a vector or a row of the results table.
template <typename TTexts> QJsonArray Strings(const TTexts& lines) {
    QJsonArray array;
    for (const std::string& line : lines) {
        array.append(QString::fromStdString(line));
    }
    return array;
}

QString Hex(const ByteString& bytes) {
    // The length is given explicitly, since the bytes may include zeros. The bytes 0x01 0xAF
    // become "01 AF", and an empty string gives an empty text.
    return QString::fromLatin1(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex(' ')).toUpper();
}

} // namespace

// Each field is optional, and an empty object gives a change with nothing set. The change is
// returned after the last field has passed, so a caller gets no half-read one.
TParsed<TNetworkChange> ParseNetworkChange(const QJsonObject& body, const QLocale& locale) {
    if (auto unknown =
            UnknownField(body,
                         {QStringLiteral("method"), QStringLiteral("load"), QStringLiteral("current"),
                          QStringLiteral("frequency"), QStringLiteral("constant"), QStringLiteral("no_phase_data")},
                         QString())) {
        return *unknown;
    }
    TNetworkChange change;
    if (body.contains(QStringLiteral("method"))) {
        const int method = IndexOf(body.value(QStringLiteral("method")).toString(), kMethodNames, 2);
        if (!body.value(QStringLiteral("method")).isString() || method < 0) {
            return Error(QStringLiteral("method"), QStringLiteral("must be one of ") + Choices(kMethodNames, 2));
        }
        change.method = method;
    }
    // The cells of both methods are read whichever "method" the body names, so one request can
    // choose "load" and also fill in cells of "current".
    for (int method : {TNetworkInputs::kLoadMethod, TNetworkInputs::kCurrentMethod}) {
        if (auto error = ParseCells(body, method, change, locale)) {
            return *error;
        }
    }
    if (body.contains(QStringLiteral("frequency"))) {
        if (auto error = ParseFrequency(body.value(QStringLiteral("frequency")), change)) {
            return *error;
        }
    }
    if (body.contains(QStringLiteral("constant"))) {
        if (auto error = ParseConstant(body.value(QStringLiteral("constant")), change)) {
            return *error;
        }
    }
    if (body.contains(QStringLiteral("no_phase_data"))) {
        // The type is tested first because toBool() would turn 1 or "true" into false without
        // complaint.
        if (!body.value(QStringLiteral("no_phase_data")).isBool()) {
            return Error(QStringLiteral("no_phase_data"), QStringLiteral("must be true or false"));
        }
        change.no_phase_data = body.value(QStringLiteral("no_phase_data")).toBool();
    }
    return change;
}

TParsed<TEventRequest> ParseEventRequest(const QJsonObject& body) {
    if (auto unknown = UnknownField(
            body,
            {QStringLiteral("kind"), QStringLiteral("phase"), QStringLiteral("duration"), QStringLiteral("extremum")},
            QString())) {
        return *unknown;
    }
    TEventRequest event;
    // The lookup may come before the test for presence: a missing field reads as an empty text,
    // and the result is not used until that test has passed. The order of the two tests below
    // decides whether the message says "is missing" or lists the choices.
    const auto kind = EventKindOfWord(body.value(QStringLiteral("kind")).toString().toStdString());
    if (!body.contains(QStringLiteral("kind"))) {
        return Error(QStringLiteral("kind"), QStringLiteral("is missing"));
    }
    if (!kind) {
        return Error(QStringLiteral("kind"), QStringLiteral("must be one of ") + KindChoices());
    }
    event.kind = *kind;
    const int phase = IndexOf(body.value(QStringLiteral("phase")).toString(), kPhaseNames, 2);
    if (!body.contains(QStringLiteral("phase"))) {
        return Error(QStringLiteral("phase"), QStringLiteral("is missing"));
    }
    if (phase < 0) {
        return Error(QStringLiteral("phase"), QStringLiteral("must be one of ") + Choices(kPhaseNames, 2));
    }
    event.phase = static_cast<TEventPhase>(phase);
    // Both numbers are read and checked before either is stored, so the std::get calls at the end
    // meet a text and cannot throw.
    auto duration = EventNumber(body, QStringLiteral("duration"), 1);
    if (auto* error = std::get_if<TBodyError>(&duration)) {
        return *error;
    }
    auto extremum = EventNumber(body, QStringLiteral("extremum"), 0);
    if (auto* error = std::get_if<TBodyError>(&extremum)) {
        return *error;
    }
    event.duration = std::get<std::string>(duration);
    event.extremum = std::get<std::string>(extremum);
    return event;
}

// The casts choose the qint64 constructor of QJsonValue whatever integer type a counter has. The
// reasons for ignoring a request are grouped under "ignored" without a total, so a reader who
// needs one adds them up.
QJsonObject CountersToJson(const TModuleCounters& c) {
    return QJsonObject{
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
    };
}

// The results stay a table: an array of rows, each an array of texts and not of numbers. "error"
// is present on success too, so a reader must look at its text and not at whether the key exists.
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

QJsonObject ViewToJson(const TBenchView& view) {
    QJsonObject inputs;
    // The cells of both methods are listed, not just those of the chosen one, under the same names
    // that ParseCells checks a request against.
    for (int method : {TNetworkInputs::kLoadMethod, TNetworkInputs::kCurrentMethod}) {
        QJsonObject cells;
        for (const TCellPlace& place : InputCellPlaces()) {
            if (place.method == method) {
                // This is the CellText that takes the inputs and a cell, not the one above that
                // converts a JSON value.
                cells.insert(QString::fromUtf8(place.name.data(), static_cast<qsizetype>(place.name.size())),
                             QString::fromStdString(CellText(view.inputs, place.cell)));
            }
        }
        inputs.insert(QLatin1String(kMethodNames[method]), cells);
    }
    QJsonArray modules;
    // The ports and addresses are parallel to the modules, so k must be valid in all three. The
    // number shown counts from 1.
    for (std::size_t k = 0; k < view.modules.size(); ++k) {
        const TModuleState& m = view.modules[k];
        modules.append(QJsonObject{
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
            {QStringLiteral("log_lines"), static_cast<qint64>(m.line_count)},
            {QStringLiteral("counters"), CountersToJson(m.counters)},
        });
    }
    // The result's fields form the base, so they stand at the top level beside the state. insert()
    // replaces an existing key: a new field must not be called "parameter_log", "results" or
    // "error".
    QJsonObject state = ApplyResultToJson(view.last_result);
    state.insert(QStringLiteral("running"), view.running);
    // Any method number other than 1 is shown as "load", which also keeps the index inside the
    // table of two names.
    state.insert(QStringLiteral("method"), QLatin1String(kMethodNames[view.inputs.method == 1 ? 1 : 0]));
    state.insert(QStringLiteral("inputs"), inputs);
    // Uses the object form that ParseFrequency accepts, so each part stays the exact text held in
    // the inputs, an empty one or one with leading zeros included.
    state.insert(QStringLiteral("frequency"),
                 QJsonObject{{QStringLiteral("whole"), QString::fromStdString(view.inputs.frequency_whole)},
                             {QStringLiteral("hundredths"), QString::fromStdString(view.inputs.frequency_hundredths)}});
    state.insert(QStringLiteral("constant"), QString::fromStdString(view.inputs.constant));
    state.insert(QStringLiteral("no_phase_data"), view.inputs.no_phase_data);
    state.insert(QStringLiteral("modules"), modules);
    return state;
}
