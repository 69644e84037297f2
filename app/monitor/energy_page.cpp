#include "app/monitor/energy_page.h"

#include <array>

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/monitor/monitor_texts.h"

namespace {

const char* const kTotalsColumns[] = {QT_TRANSLATE_NOOP("TEnergyPage", "A, имп."),
                                      QT_TRANSLATE_NOOP("TEnergyPage", "R, имп."),
                                      QT_TRANSLATE_NOOP("TEnergyPage", "кВт·ч"),
                                      QT_TRANSLATE_NOOP("TEnergyPage", "квар·ч"),
                                      QT_TRANSLATE_NOOP("TEnergyPage", "Доставлено A / R, имп."),
                                      QT_TRANSLATE_NOOP("TEnergyPage", "Потеряно A / R, имп.")};
const char* const kTotalsRows[] = {QT_TRANSLATE_NOOP("TEnergyPage", "Модуль 1"),
                                   QT_TRANSLATE_NOOP("TEnergyPage", "Модуль 2"),
                                   QT_TRANSLATE_NOOP("TEnergyPage", "Сумма")};
const char* const kHistoryColumns[] = {
    QT_TRANSLATE_NOOP("TEnergyPage", "С"),           QT_TRANSLATE_NOOP("TEnergyPage", "Постоянная"),
    QT_TRANSLATE_NOOP("TEnergyPage", "Модуль 1: A"), QT_TRANSLATE_NOOP("TEnergyPage", "Модуль 1: R"),
    QT_TRANSLATE_NOOP("TEnergyPage", "Модуль 2: A"), QT_TRANSLATE_NOOP("TEnergyPage", "Модуль 2: R"),
    QT_TRANSLATE_NOOP("TEnergyPage", "кВт·ч"),       QT_TRANSLATE_NOOP("TEnergyPage", "квар·ч")};

// Six decimals keep small pulse counts visible: one pulse at a constant of 5000 is 0.0002 kWh.
QString Energy(double value) {
    return MonitorNumber(value, 'f', 6);
}

// Active and reactive pulses in one cell: "120 / -4".
QString PulsePair(std::int64_t active, std::int64_t reactive) {
    return QStringLiteral("%1 / %2").arg(active).arg(reactive);
}

// The arrays hold only marked source texts; the translation happens here, so the language must be
// installed before the page is built.
QStringList Captions(const auto& texts) {
    QStringList captions;
    for (const char* text : texts) {
        captions << TEnergyPage::tr(text);
    }
    return captions;
}

QTableWidget* MakeTable(QWidget* parent, const QString& name, const QStringList& columns) {
    auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// Items are created on the first fill and reused afterwards. The row must already exist: the table
// takes ownership of an item only when it is set inside the row and column counts.
void SetRow(QTableWidget& table, int row, const QStringList& texts) {
    for (int column = 0; column < texts.size(); ++column) {
        QTableWidgetItem* item = table.item(row, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table.setItem(row, column, item);
        }
        item->setText(texts[column]);
    }
}

} // namespace

TEnergyPage::TEnergyPage(QWidget* parent) : QWidget(parent) {
    constant_label = new QLabel(this);
    totals = MakeTable(this, QStringLiteral("EnergyTotals"), Captions(kTotalsColumns));
    totals->setRowCount(3);
    totals->setVerticalHeaderLabels(Captions(kTotalsRows));
    totals->setFixedHeight(totals->horizontalHeader()->sizeHint().height() +
                           3 * totals->verticalHeader()->defaultSectionSize() + 4);
    history = MakeTable(this, QStringLiteral("EnergyHistory"), Captions(kHistoryColumns));
    history->verticalHeader()->hide();
    auto* note = new QLabel(tr("Импульсы, переданные модулями с момента пуска. Энергия строки = импульсы / "
                               "постоянная, действовавшая при их передаче; итог складывает строки. Доставлено: "
                               "в ответах, ушедших в линию целыми; потеряно: в ответах, которые неисправность "
                               "потеряла, исказила, обрезала или задержала и не отправила."),
                            this);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(constant_label);
    layout->addWidget(totals);
    layout->addWidget(new QLabel(tr("Постоянная счётчика по времени:"), this));
    layout->addWidget(history, 1);
    layout->addWidget(note);
}

void TEnergyPage::TakeReport(int module, const THostReport& report, TDateTime now) {
    const auto index = static_cast<std::size_t>(module);
    if (report.reset) {
        ledger.StartModule(index, now);
    }
    ledger.Update(index, report.counters);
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
    // Reading the current constant below needs the ledger to hold at least one line, even before
    // the first report.
    changed = false;
    constant_label->setText(
        tr("С момента пуска; постоянная сейчас: %1 имп./кВт·ч (квар·ч)").arg(ledger.Lines().back().constant));
    ShowTotals();
    ShowHistory();
}

void TEnergyPage::ShowTotals() {
    double kwh_sum = 0, kvarh_sum = 0;
    std::int64_t active_sum = 0, reactive_sum = 0;
    std::array<std::int64_t, 4> shares_sum{}; // delivered A, R, lost A, R
    for (std::size_t k = 0; k < TEnergyLedger::kModules; ++k) {
        const double kwh = ledger.ActiveKwh(k), kvarh = ledger.ReactiveKvarh(k);
        const std::array<std::int64_t, 4> shares = {
            ledger.ActivePulses(k, TPulseShare::Delivered), ledger.ReactivePulses(k, TPulseShare::Delivered),
            ledger.ActivePulses(k, TPulseShare::Lost), ledger.ReactivePulses(k, TPulseShare::Lost)};
        SetRow(*totals, static_cast<int>(k),
               {QString::number(ledger.ActivePulses(k)), QString::number(ledger.ReactivePulses(k)), Energy(kwh),
                Energy(kvarh), PulsePair(shares[0], shares[1]), PulsePair(shares[2], shares[3])});
        kwh_sum += kwh;
        kvarh_sum += kvarh;
        active_sum += ledger.ActivePulses(k);
        reactive_sum += ledger.ReactivePulses(k);
        for (std::size_t s = 0; s < shares.size(); ++s) {
            shares_sum[s] += shares[s];
        }
    }
    SetRow(*totals, kBoth,
           {QString::number(active_sum), QString::number(reactive_sum), Energy(kwh_sum), Energy(kvarh_sum),
            PulsePair(shares_sum[0], shares_sum[1]), PulsePair(shares_sum[2], shares_sum[3])});
}

void TEnergyPage::ShowHistory() {
    const auto& lines = ledger.Lines();
    // Set before filling, so that each ledger line has a row to go to; surplus rows are dropped
    // along with their items.
    history->setRowCount(static_cast<int>(lines.size()));
    int row = 0;
    for (const TEnergyLine& line : lines) {
        // The last two columns join both modules under the line's own constant: 500 and 250 active
        // pulses at 1000 show as 0.75 kWh.
        SetRow(*history, row++,
               {MonitorDateTime(line.since), QString::number(line.constant), QString::number(line.active[0]),
                QString::number(line.reactive[0]), QString::number(line.active[1]), QString::number(line.reactive[1]),
                Energy(line.ActiveKwh(0) + line.ActiveKwh(1)), Energy(line.ReactiveKvarh(0) + line.ReactiveKvarh(1))});
    }
}
