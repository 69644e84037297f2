#pragma once

#include <QSpinBox>

// The module address field, 1..16777215. The operator may type any whole number, in the digits of any script;
// it is brought into the range when the operator leaves the field, and a text that is not a whole number counts
// as 1.
class TAddressSpinBox : public QSpinBox {
    Q_OBJECT

public:
    static constexpr int kMinimum = 1;
    static constexpr int kMaximum = 16777215;

    explicit TAddressSpinBox(QWidget* parent = nullptr);

    // The address a text stands for, in whatever locale the field shows it: a whole number brought into the
    // range, anything else 1.
    static int AddressOfText(const QString& text);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;
};
