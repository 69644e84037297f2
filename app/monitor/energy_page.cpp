#include "app/monitor/energy_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/monitor/monitor_texts.h"

namespace {

const char* const kCaptions[] = {
    "С",
    "Постоянная, имп./кВт·ч",
    "Модуль 1: A, имп.",
    "Модуль 1: R, имп.",
    "Модуль 2: A, имп.",
    "Модуль 2: R, имп.",
    "Модуль 1: кВт·ч",
    "Модуль 1: квар·ч",
    "Модуль 2: кВт·ч",
    "Модуль 2: квар·ч",
    "Сумма: кВт·ч",
    "Сумма: квар·ч",
};
constexpr int kColumns = static_cast<int>(std::size(kCaptions));

QString Energy(double value) {
    return MonitorNumber(value, 'f', 6);
}

} // namespace

TEnergyPage::TEnergyPage(QWidget* parent) : QWidget(parent) {
    table = new QTableWidget(0, kColumns, this);
    table->setObjectName(QStringLiteral("EnergyTable"));
    QStringList captions;
    for (const char* caption : kCaptions) {
        captions << QString::fromUtf8(caption);
    }
    table->setHorizontalHeaderLabels(captions);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* note = new QLabel(QStringLiteral("Импульсы, переданные модулями с момента пуска; энергия = импульсы / "
                                           "постоянная, действовавшая при их передаче. Последняя строка — итог."),
                            this);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(note);
}

void TEnergyPage::TakeReport(int module, const THostReport& report, TDateTime now) {
    const auto index = static_cast<std::size_t>(module);
    if (report.reset) {
        ledger.StartModule(index, now);
    }
    ledger.Update(index, report.counters.active_pulses, report.counters.reactive_pulses);
    changed = true;
}

void TEnergyPage::SetConstant(TDateTime now, std::int32_t constant) {
    ledger.SetConstant(now, constant);
    changed = true;
}

void TEnergyPage::Refresh() {
    if (!changed) {
        return;
    }
    changed = false;
    const auto& lines = ledger.Lines();
    table->setRowCount(static_cast<int>(lines.size()) + 1);
    int row = 0;
    for (const TEnergyLine& line : lines) {
        ShowLine(row++, MonitorDateTime(line.since), QString::number(line.constant), line);
    }
    TEnergyLine total;
    for (std::size_t k = 0; k < TEnergyLedger::kModules; ++k) {
        total.active[k] = ledger.ActivePulses(k);
        total.reactive[k] = ledger.ReactivePulses(k);
    }
    ShowLine(row, QStringLiteral("Итого"), QString(), total);
    // The total's energy is the sum of the lines' energies, each at its own constant.
    const double kwh[2] = {ledger.ActiveKwh(0), ledger.ActiveKwh(1)};
    const double kvarh[2] = {ledger.ReactiveKvarh(0), ledger.ReactiveKvarh(1)};
    const QString energies[] = {Energy(kwh[0]),   Energy(kvarh[0]),        Energy(kwh[1]),
                                Energy(kvarh[1]), Energy(kwh[0] + kwh[1]), Energy(kvarh[0] + kvarh[1])};
    for (int column = 6; column < kColumns; ++column) {
        table->item(row, column)->setText(energies[column - 6]);
    }
}

void TEnergyPage::ShowLine(int row, const QString& since, const QString& constant, const TEnergyLine& line) {
    const double kwh = line.ActiveKwh(0) + line.ActiveKwh(1);
    const double kvarh = line.ReactiveKvarh(0) + line.ReactiveKvarh(1);
    const QString texts[] = {since,
                             constant,
                             QString::number(line.active[0]),
                             QString::number(line.reactive[0]),
                             QString::number(line.active[1]),
                             QString::number(line.reactive[1]),
                             Energy(line.ActiveKwh(0)),
                             Energy(line.ReactiveKvarh(0)),
                             Energy(line.ActiveKwh(1)),
                             Energy(line.ReactiveKvarh(1)),
                             Energy(kwh),
                             Energy(kvarh)};
    for (int column = 0; column < kColumns; ++column) {
        QTableWidgetItem* item = table->item(row, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            table->setItem(row, column, item);
        }
        item->setText(texts[column]);
    }
}
