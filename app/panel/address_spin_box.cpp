#include "app/panel/address_spin_box.h"

#include <algorithm>
#include <optional>

namespace {

// What the field holds while the operator types: an optional sign and decimal digits, of any script.
struct TNumberInProgress {
    bool negative = false;
    bool has_digits = false;
    qint64 magnitude = 0; // stops growing past the address range, so that no number of digits overflows it

    qint64 Value() const { return negative ? -magnitude : magnitude; }
};

bool IsSign(char32_t code) {
    return code == U'+' || code == U'-' || code == U'\u2212'; // the minus sign some locales write
}

// Invisible format characters are no part of the number: locales that write right to left put direction marks
// around their signs.
bool IsFormatMark(char32_t code) {
    return QChar::category(code) == QChar::Other_Format;
}

// Reads digits of every script: QSpinBox shows the number in the digits of its locale. Only decimal digits
// count; a superscript or circled digit does not. Nothing when the text is not a number in progress.
std::optional<TNumberInProgress> ReadNumberInProgress(const QString& text) {
    TNumberInProgress number;
    bool sign_seen = false;
    for (const char32_t code : text.trimmed().toUcs4()) {
        if (IsFormatMark(code)) {
            continue;
        }
        if (QChar::isDigit(code)) {
            number.has_digits = true;
            number.magnitude = std::min<qint64>(number.magnitude * 10 + QChar::digitValue(code),
                                                qint64{TAddressSpinBox::kMaximum} + 1);
        } else if (IsSign(code) && !sign_seen && !number.has_digits) {
            sign_seen = true;
            number.negative = code != U'+';
        } else {
            return std::nullopt;
        }
    }
    return number;
}

bool IsAddress(qint64 value) {
    return value >= TAddressSpinBox::kMinimum && value <= TAddressSpinBox::kMaximum;
}

} // namespace

TAddressSpinBox::TAddressSpinBox(QWidget* parent) : QSpinBox(parent) {
    setRange(kMinimum, kMaximum);
    setValue(kMinimum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int TAddressSpinBox::AddressOfText(const QString& text) {
    const std::optional<TNumberInProgress> number = ReadNumberInProgress(text);
    if (!number || !number->has_digits) {
        return kMinimum;
    }
    return static_cast<int>(std::clamp<qint64>(number->Value(), kMinimum, kMaximum));
}

QValidator::State TAddressSpinBox::validate(QString& input, int& /*pos*/) const {
    const std::optional<TNumberInProgress> number = ReadNumberInProgress(input);
    if (!number) {
        return QValidator::Invalid;
    }
    return number->has_digits && IsAddress(number->Value()) ? QValidator::Acceptable : QValidator::Intermediate;
}

// The corrected text is in the digits of the field's locale, as the field shows it.
void TAddressSpinBox::fixup(QString& input) const {
    input = textFromValue(AddressOfText(input));
}

int TAddressSpinBox::valueFromText(const QString& text) const {
    return AddressOfText(text);
}
