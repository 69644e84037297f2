#pragma once

#include <QWidget>

#include "module/energy_ledger.h"
#include "station/module_host.h"

class QTableWidget;

// The energy the modules have reported since their Start, per module and in total, at the meter constant in force;
// each change of constant starts a new line.
class TEnergyPage : public QWidget {
    Q_OBJECT

public:
    explicit TEnergyPage(QWidget* parent = nullptr);

    void TakeReport(int module, const THostReport& report, TDateTime now);
    void SetConstant(TDateTime now, std::int32_t constant);
    void Refresh();

    QTableWidget* Table() const { return table; }
    const TEnergyLedger& Ledger() const { return ledger; }

private:
    void ShowLine(int row, const QString& since, const QString& constant, const TEnergyLine& line);

    TEnergyLedger ledger;
    QTableWidget* table = nullptr;
    bool changed = true;
};
