/*
 * Serves the exchanges kept by a TExchangeRows to table views, making the text of a cell only when
 * it is asked for. The model copies no rows: it reads the container through a reference and
 * remembers how many rows the views know of and what Made() returned then. Refresh compares the
 * two numbers with the container and announces what left the front and what joined the end, so it
 * has to follow a change of the rows for the views to keep up. A cell goes from data to CellText,
 * which passes the values of a reply on to BlockText.
 */
#include "app/monitor/exchange_table.h"

#include <string_view>

#include "app/model_texts.h"
#include "app/monitor/monitor_texts.h"
#include "module/event_kind.h"
#include "module/exchange_text.h"

namespace {

// Indexed by TColumn, so the order must stay that of the enum. QT_TRANSLATE_NOOP only marks a
// caption for translation; headerData looks the translation up when it is asked.
const char* const kCaptions[] = {QT_TRANSLATE_NOOP("TExchangeTable", "Время"),
                                 "GPS",
                                 "RTC",
                                 QT_TRANSLATE_NOOP("TExchangeTable", "Время устройства"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "Ответ"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "P, Вт"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "Q, вар"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "U, В"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "I, А"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "F, Гц"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "Имп. A"),
                                 QT_TRANSLATE_NOOP("TExchangeTable", "Имп. R"),
                                 "φU, °",
                                 "φI, °",
                                 QT_TRANSLATE_NOOP("TExchangeTable", "Событие, причина")};

QString Number(double value, int decimals) {
    return MonitorNumber(value, 'f', decimals);
}

// The faults that shaped a reply, after its kind: "; Неверная CRC, Задержка"; nothing without any.
QString FaultsText(const TExchangeRow& row) {
    QString text;
    for (const TFaultKind kind : row.faults) {
        text += (text.isEmpty() ? QStringLiteral("; ") : QStringLiteral(", ")) +
                ModelText(FaultKindNames(kind).operator_name);
    }
    return text;
}

QString ReplyText(const TExchangeRow& row) {
    switch (row.kind) {
    case TExchangeRowKind::Short:
        return TExchangeTable::tr("короткий") + FaultsText(row);
    case TExchangeRowKind::Full:
        return (row.after_break ? TExchangeTable::tr("полный (break)") : TExchangeTable::tr("полный")) +
               FaultsText(row);
    case TExchangeRowKind::Fault:
        return TExchangeTable::tr("неисправность");
    case TExchangeRowKind::Ignored:
        // An ignored request shares the text after the switch.
        break;
    }
    return TExchangeTable::tr("нет ответа");
}

QString EventText(const TDecodedEvent& event) {
    static const char* const kPhases[] = {"AB", "BC"};
    // An event whose kind is not known shows its raw word as at least four hexadecimal digits,
    // zeros in front: 26 reads "001a".
    const QString kind = event.kind ? ModelText(EventKindNames(*event.kind).operator_name)
                                    : TExchangeTable::tr("слово %1").arg(event.word, 4, 16, QLatin1Char('0'));
    // The phase's numeric value is the index, so kPhases has to keep the order of that enum.
    const QString phase = event.phase ? QString::fromLatin1(kPhases[static_cast<int>(*event.phase)]) : QString();
    return TExchangeTable::tr("%1 %2, %3 пер., %4 В, %5")
        .arg(kind, phase)
        .arg(event.duration_periods)
        .arg(event.extremum_volts)
        .arg(MonitorDateTime(event.request_time));
}

QString AngleText(const std::optional<double>& degrees) {
    return degrees ? Number(*degrees, 2) : TExchangeTable::tr("нет данных");
}

// Formats one column of a decoded block, with the decimals fixed by the column. Columns that do
// not come from the block give an empty string.
QString BlockText(const TDecodedBlock& block, int column) {
    switch (column) {
    case TExchangeTable::kP:
        return Number(block.p_watts, 1);
    case TExchangeTable::kQ:
        return Number(block.q_vars, 1);
    case TExchangeTable::kU:
        return Number(block.u_volts, 0);
    case TExchangeTable::kI:
        return Number(block.i_amperes, 4);
    case TExchangeTable::kF:
        return Number(block.f_hertz, 2);
    case TExchangeTable::kActivePulses:
        return QString::number(block.active_pulses);
    case TExchangeTable::kReactivePulses:
        return QString::number(block.reactive_pulses);
    case TExchangeTable::kVoltageAngle:
        return AngleText(block.voltage_degrees);
    case TExchangeTable::kCurrentAngle:
        return AngleText(block.current_degrees);
    case TExchangeTable::kEvent:
        return block.event ? EventText(*block.event) : QString();
    default:
        return {};
    }
}

} // namespace

TExchangeTable::TExchangeTable(const TExchangeRows& exchange_rows, QObject* parent)
    : QAbstractTableModel(parent), rows(exchange_rows) {}

void TExchangeTable::Refresh() {
    const std::uint64_t made = rows.Made();
    const int now_rows = static_cast<int>(rows.Rows().size());
    // The first test also keeps the unsigned difference in the second from wrapping round. With
    // 1000 rows kept and 1200 made since the last call, no row the views know is left, so a reset
    // replaces step-by-step changes.
    if (made < shown_made || made - shown_made > static_cast<std::uint64_t>(now_rows)) {
        // Cleared, or more new rows than are kept: the views start over.
        beginResetModel();
        shown_rows = now_rows;
        shown_made = made;
        endResetModel();
        return;
    }
    const int added = static_cast<int>(made - shown_made);
    // Old rows pushed out by the new ones: 100 shown, 3 added and 100 kept now give 100 + 3 - 100
    // = 3. Rows 0 to 2 are then removed, and the new ones go in as 97 to 99.
    const int gone = shown_rows + added - now_rows;
    if (gone > 0) {
        // The last row of the range is inclusive, hence the - 1. shown_rows changes between the
        // begin and end calls, so that rowCount agrees with what the views are told at each step.
        beginRemoveRows(QModelIndex(), 0, gone - 1);
        shown_rows -= gone;
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows(QModelIndex(), shown_rows, shown_rows + added - 1);
        shown_rows += added;
        endInsertRows();
    }
    shown_made = made;
}

int TExchangeTable::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : shown_rows;
}

int TExchangeTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TExchangeTable::data(const QModelIndex& index, int role) const {
    // Checked against the container and not shown_rows: the rows may have been cleared since the
    // last Refresh, and a view can still ask for one it was told of.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows.Rows().size())) {
        return {};
    }
    return CellText(rows.Rows()[static_cast<std::size_t>(index.row())], index.column());
}

QVariant TExchangeTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return tr(kCaptions[section]);
}

QString TExchangeTable::CellText(const TExchangeRow& row, int column) {
    switch (column) {
    case kTime:
        return MonitorTimeOfDay(row.time);
    case kGps:
        return row.request ? ModelText(StatusBitText(row.request->Gps())) : QString();
    case kRtc:
        return row.request ? ModelText(StatusBitText(row.request->Rtc())) : QString();
    case kDeviceTime:
        return row.request ? MonitorDateTime(row.request->device_time) : QString();
    case kReply:
        return ReplyText(row);
    case kEvent:
        // These two kinds show the reason in the event column; the others go on to the event of
        // their block, if they have one.
        if (row.kind == TExchangeRowKind::Ignored || row.kind == TExchangeRowKind::Fault) {
            return QString::fromStdString(row.reason);
        }
        break;
    default:
        break;
    }
    return row.block ? BlockText(*row.block, column) : QString();
}
