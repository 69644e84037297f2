#include "app/panel/address_spin_box.h"

#include <algorithm>

#include <QRegularExpression>

namespace {

// An optional sign and digits: what the operator may have in the field while typing.
bool IsNumberInProgress(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]*$"));
    return pattern.match(text).hasMatch();
}

} // namespace

TAddressSpinBox::TAddressSpinBox(QWidget* parent) : QSpinBox(parent) {
    setRange(kMinimum, kMaximum);
    setValue(kMinimum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int TAddressSpinBox::AddressOfText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !IsNumberInProgress(trimmed)) {
        return kMinimum;
    }
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    const QString digits = trimmed.mid(trimmed.front().isDigit() ? 0 : 1);
    if (digits.isEmpty()) {
        return kMinimum;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok) {
        return negative ? kMinimum : kMaximum; // too many digits for any address
    }
    const qlonglong signed_value = negative ? -value : value;
    return static_cast<int>(std::clamp<qlonglong>(signed_value, kMinimum, kMaximum));
}

int TAddressSpinBox::CurrentAddress() const {
    return AddressOfText(text());
}

QValidator::State TAddressSpinBox::validate(QString& input, int& /*pos*/) const {
    if (!IsNumberInProgress(input.trimmed())) {
        return QValidator::Invalid;
    }
    bool ok = false;
    const qlonglong value = input.trimmed().toLongLong(&ok);
    return ok && value >= kMinimum && value <= kMaximum ? QValidator::Acceptable : QValidator::Intermediate;
}

void TAddressSpinBox::fixup(QString& input) const {
    input = QString::number(AddressOfText(input));
}

int TAddressSpinBox::valueFromText(const QString& text) const {
    return AddressOfText(text);
}
