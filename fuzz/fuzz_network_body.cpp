// Feeds the body of POST /api/v1/network as a client on the lab network may send it: ParseBodyObject, then
// ParseNetworkChange in the locale the input's first byte chooses (its lowest bit: 0 the C locale, 1 the Russian
// one); the rest of the input is the body. Checks:
// - an error is a BadInput sentence about a field ("The field ..."), WTF-8 that turns back into itself;
// - a change taken holds what the fields may give: a method of the two, each cell of its method once, a text
//   within its length as sent, a number as a text in the locale's form that the method reads back as that number
//   (and so never reports as unread once applied), frequency and constant as digit texts of their edits, the
//   switch as sent;
// - the other locale gives the same outcome, the same error or the same change but for the decimal separator in
//   the texts written for numbers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include "control/json/control_json.h"
#include "fuzz/control_fuzz.h"
#include "model/number_text.h"
#include "station/input_cells.h"

namespace {

constexpr const char* kTarget = "fuzz_network_body";
const char* const kGroups[] = {"load", "current"};

[[noreturn]] void Fail(const std::string& what) {
    control_fuzz::Fail(kTarget, what);
}

bool IsDigits(const std::string& text, std::size_t longest) {
    if (text.size() > longest) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The JSON value a cell of the change came from.
QJsonValue SentCell(const QJsonObject& body, TInputCell cell) {
    const TCellPlace& place = PlaceOf(cell);
    const QString name = QString::fromLatin1(place.name.data(), static_cast<qsizetype>(place.name.size()));
    return body.value(QLatin1String(kGroups[place.method])).toObject().value(name);
}

void CheckCells(const QJsonObject& body, const TNetworkChange& change, const std::string& separator) {
    for (std::size_t k = 0; k < change.cells.size(); ++k) {
        const auto& [cell, text] = change.cells[k];
        for (std::size_t j = 0; j < k; ++j) {
            if (change.cells[j].first == cell) {
                Fail("a cell set twice");
            }
        }
        const QJsonValue sent = SentCell(body, cell);
        if (sent.isString()) {
            if (sent.toString().size() > 64 || text != sent.toString().toStdString()) {
                Fail("a cell text other than the one sent, or longer than 64 characters: " + text);
            }
            continue;
        }
        if (!sent.isDouble()) {
            Fail("a cell taken from a value that is neither a text nor a number");
        }
        const double number = sent.toDouble();
        if (!(std::fabs(number) <= 1e12)) {
            Fail("a cell number beyond 1e12 taken: " + text);
        }
        const char other = separator == "," ? '.' : ',';
        if (text.find(other) != std::string::npos) {
            Fail("a number written with the other decimal separator: " + text);
        }
        const std::optional<double> read = TextToFloat(text, separator);
        if (!read || std::fabs(*read - number) > 1e-14 * std::fabs(number)) {
            Fail("the number written as \"" + text + "\" does not read back as it");
        }
    }
}

// Numbers written into the cells are read by the method as those numbers: none of them is reported as unread. Only
// they are applied here: a text the method cannot read (one beyond the double range among them) never stays in the
// inputs of the method in force, as the method fails on it and the change is not written.
void CheckApplied(const QJsonObject& body, const TNetworkChange& change, const std::string& separator) {
    TNetworkChange numbers = change;
    std::erase_if(numbers.cells, [&](const auto& set) { return !SentCell(body, set.first).isDouble(); });
    TNetworkInputs inputs;
    inputs.decimal_separator = separator;
    ApplyChange(inputs, numbers);
    for (const auto& [cell, text] : numbers.cells) {
        if (CellText(inputs, cell) != text) {
            Fail("a cell applied does not hold its text: " + text);
        }
    }
    for (const int method : {TNetworkInputs::kLoadMethod, TNetworkInputs::kCurrentMethod}) {
        inputs.method = method;
        const std::vector<TUnreadCell> unread = UnreadCells(inputs);
        for (const TUnreadCell& cell : unread) {
            if (std::find_if(numbers.cells.begin(), numbers.cells.end(),
                             [&](const auto& set) { return set.first == cell.cell; }) != numbers.cells.end()) {
                Fail("a number written into a cell is unread by the method: " + cell.text);
            }
        }
        static_cast<void>(UnreadCellsToJson(unread));
    }
}

void CheckChange(const QJsonObject& body, const TNetworkChange& change, const std::string& separator) {
    if (change.method && *change.method != TNetworkInputs::kLoadMethod &&
        *change.method != TNetworkInputs::kCurrentMethod) {
        Fail("a method of neither kind: " + std::to_string(*change.method));
    }
    CheckCells(body, change, separator);
    if ((change.frequency_whole && !IsDigits(*change.frequency_whole, 2)) ||
        (change.frequency_hundredths && !IsDigits(*change.frequency_hundredths, 2))) {
        Fail("a frequency that is no text of at most 2 digits");
    }
    const QJsonValue frequency = body.value(QStringLiteral("frequency"));
    if (frequency.isDouble()) {
        if (!change.frequency_whole || !change.frequency_hundredths || change.frequency_hundredths->size() != 2) {
            Fail("a frequency in hertz without both of its texts");
        }
        const long hundredths = std::stol(*change.frequency_whole) * 100 + std::stol(*change.frequency_hundredths);
        if (std::fabs(static_cast<double>(hundredths) - frequency.toDouble() * 100) > 1e-6) {
            Fail("a frequency in hertz written as " + *change.frequency_whole + "," + *change.frequency_hundredths);
        }
    }
    if (change.constant && (change.constant->empty() ? !body.value(QStringLiteral("constant")).isString()
                                                     : !IsDigits(*change.constant, 4))) {
        Fail("a constant that is no text of at most 4 digits: " + *change.constant);
    }
    if (change.no_phase_data != (body.contains(QStringLiteral("no_phase_data"))
                                     ? std::optional<bool>(body.value(QStringLiteral("no_phase_data")).toBool())
                                     : std::nullopt)) {
        Fail("a switch other than the one sent");
    }
    CheckApplied(body, change, separator);
}

// The texts of two changes alike but for the decimal separator in the numbers written.
bool SameButSeparator(const TNetworkChange& a, const TNetworkChange& b, const QJsonObject& body) {
    if (a.method != b.method || a.frequency_whole != b.frequency_whole ||
        a.frequency_hundredths != b.frequency_hundredths || a.constant != b.constant ||
        a.no_phase_data != b.no_phase_data || a.cells.size() != b.cells.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
        if (a.cells[k].first != b.cells[k].first) {
            return false;
        }
        std::string x = a.cells[k].second;
        std::string y = b.cells[k].second;
        if (SentCell(body, a.cells[k].first).isDouble()) {
            std::replace(x.begin(), x.end(), ',', '.');
            std::replace(y.begin(), y.end(), ',', '.');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QLocale& locale = control_fuzz::LocaleOf(data[0]);
    const QLocale& other = control_fuzz::LocaleOf(data[0] ^ 1);
    const TResult<QJsonObject> object = control_fuzz::BodyObject(kTarget, control_fuzz::Bytes(data + 1, size - 1));
    if (!object) {
        return 0;
    }
    const QJsonObject& body = object.Value();
    const TResult<TNetworkChange> change = ParseNetworkChange(body, locale);
    const TResult<TNetworkChange> elsewhere = ParseNetworkChange(body, other);
    if (change.Ok() != elsewhere.Ok()) {
        Fail("a body taken in one locale and refused in the other");
    }
    if (!change) {
        control_fuzz::CheckBadInput(kTarget, change.Error());
        if (change.Error().text.rfind("The field \"", 0) != 0) {
            Fail("an error that names no field: " + change.Error().text);
        }
        if (!(change.Error() == elsewhere.Error())) {
            Fail("the locales refuse a body with two sentences: " + change.Error().text);
        }
        return 0;
    }
    CheckChange(body, change.Value(), locale.decimalPoint().toStdString());
    if (!SameButSeparator(change.Value(), elsewhere.Value(), body)) {
        Fail("the locales make two changes of one body");
    }
    return 0;
}
