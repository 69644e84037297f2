#pragma once

#include <QAbstractTableModel>

#include "module/exchange_rows.h"

// A module's exchanges as table rows: time, the request's status bits and device time, the kind of reply and
// the values a full reply carried. The rows are those of a TExchangeRows; Refresh tells the views what changed.
class TExchangeTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn {
        kTime,
        kGps,
        kRtc,
        kDeviceTime,
        kReply,
        kP,
        kQ,
        kU,
        kI,
        kF,
        kActivePulses,
        kReactivePulses,
        kVoltageAngle,
        kCurrentAngle,
        kEvent,
        kColumns
    };

    explicit TExchangeTable(const TExchangeRows& rows, QObject* parent = nullptr);

    // The rows have changed since the last call: new rows at the end, the oldest gone from the front, or all
    // replaced after a Clear.
    void Refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString CellText(const TExchangeRow& row, int column);

private:
    const TExchangeRows& rows;
    int shown_rows = 0;           // rows the views know of
    std::uint64_t shown_made = 0; // TExchangeRows::Made() when they learnt of them
};
