#pragma once

#include <QWidget>

#include "module/energy_ledger.h"
#include "station/module_outbox.h"

class QLabel;
class QTableWidget;

// The energy the modules have reported since their Start, per module and in total, at the meter constant in force;
// below, the history of the constant: each change starts a new line.
class TEnergyPage : public QWidget {
    Q_OBJECT

public:
    // Rows of the totals table: module 1, module 2, both; columns: active and reactive pulses, kWh, kvarh.
    enum TTotalsRow { kModule1, kModule2, kBoth };
    // The last two: the pulses delivered and lost to faults, active / reactive.
    enum TTotalsColumn { kActivePulses, kReactivePulses, kKwh, kKvarh, kDelivered, kLost };

    explicit TEnergyPage(QWidget* parent = nullptr);

    void TakeReport(int module, const THostReport& report, TDateTime now);
    void SetConstant(TDateTime now, std::int32_t constant);
    void Refresh();

    QTableWidget* Totals() const { return totals; }
    QTableWidget* History() const { return history; }
    const TEnergyLedger& Ledger() const { return ledger; }

private:
    void ShowTotals();
    void ShowHistory();

    TEnergyLedger ledger;
    QLabel* constant_label = nullptr;
    QTableWidget* totals = nullptr;
    QTableWidget* history = nullptr;
    bool changed = true;
};
