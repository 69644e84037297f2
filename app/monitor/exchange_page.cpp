/*
 * Keeps a bounded store of exchange rows for each of two modules and shows it as a table with a
 * line of counters underneath. Data arrives in two stages: TakeReport only puts events into the
 * store, remembers the counters and marks the module as changed, and Refresh later carries the
 * marked modules over to the widgets. A burst of reports therefore costs one repaint of the views.
 * The stores, table models, views and labels lie in parallel arrays, so one zero-based module
 * index picks the matching set.
 */
#include "app/monitor/exchange_page.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

#include "app/model_texts.h"
#include "app/monitor/exchange_table.h"
#include "module/fault_kind.h"

namespace {

// Widths by the texts each column holds; sizing to the contents would read every one of up to 10 000 rows.
void SetColumnWidths(QTableView& view) {
    // Measured in the view's own font, with 12 pixels added to each sample so that the text does
    // not touch the cell's edges.
    const QFontMetrics metrics = view.fontMetrics();
    const auto width_of = [&metrics](const QString& sample) { return metrics.horizontalAdvance(sample) + 12; };
    view.setColumnWidth(TExchangeTable::kTime, width_of("00:00:00.000"));
    view.setColumnWidth(TExchangeTable::kGps, width_of("GPS"));
    view.setColumnWidth(TExchangeTable::kRtc, width_of("RTC"));
    view.setColumnWidth(TExchangeTable::kDeviceTime, width_of("00.00.0000 00:00:00"));
    view.setColumnWidth(TExchangeTable::kReply, width_of(TExchangeTable::tr("полный (break)")));
    // Relies on the order of TColumn: everything from kP up to kCurrentAngle gets the same numeric
    // width. kEvent is left out because the last section stretches over the remaining space.
    for (int column = TExchangeTable::kP; column < TExchangeTable::kEvent; ++column) {
        view.setColumnWidth(column, width_of("-000000.0"));
    }
}

} // namespace

TExchangePage::TExchangePage(QWidget* parent) : QWidget(parent) {
    auto* splitter = new QSplitter(Qt::Vertical, this);
    for (int k = 0; k < kModules; ++k) {
        const auto index = static_cast<std::size_t>(k);
        // The store comes first: the model made on the next line keeps a reference to it, so the
        // pointer must not be reset to another store afterwards.
        rows[index] = std::make_unique<TExchangeRows>(kRowLimit);
        tables[index] = new TExchangeTable(*rows[index], this);
        auto* box = new QGroupBox(tr("Модуль %1").arg(k + 1), splitter);
        auto* view = new QTableView(box);
        view->setObjectName(QStringLiteral("ExchangeTable_%1").arg(k + 1));
        view->setModel(tables[index]);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
        view->verticalHeader()->hide();
        view->horizontalHeader()->setStretchLastSection(true);
        SetColumnWidths(*view);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Zeroed counters give the label its full text before the first report.
        auto* label = new QLabel(CountersText({}), box);
        label->setObjectName(QStringLiteral("ExchangeCounters_%1").arg(k + 1));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(view);
        layout->addWidget(label);
        views[index] = view;
        counters[index] = label;
        splitter->addWidget(box);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
}

TExchangePage::~TExchangePage() = default;

// The module number is zero-based and is not checked here; it must be below kModules.
void TExchangePage::TakeReport(int module, const THostReport& report) {
    const auto index = static_cast<std::size_t>(module);
    // Clearing goes before adding, so events that arrive in the same report as the reset stay in
    // the table.
    if (report.reset) {
        rows[index]->Clear();
    }
    for (const TExchangeEvent& event : report.events) {
        rows[index]->Add(event);
    }
    // Replaced, not summed: the label shows the figures of the latest report.
    last_counters[index] = report.counters;
    changed[index] = true;
}

void TExchangePage::Refresh() {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!changed[k]) {
            continue;
        }
        changed[k] = false;
        QScrollBar* bar = views[k]->verticalScrollBar();
        // Read before the new rows go in, since they move the maximum. A view standing at its end
        // follows the new rows; one scrolled up for reading stays where it is.
        const bool at_end = bar->value() == bar->maximum();
        tables[k]->Refresh();
        if (at_end) {
            views[k]->scrollToBottom();
        }
        counters[k]->setText(CountersText(last_counters[k]));
    }
}

QString TExchangePage::CountersText(const TModuleCounters& c) {
    // Each arg() fills the lowest-numbered marker left, so the order of the calls has to follow
    // the numbers in the text.
    return tr("Ответов: короткие %1, полные %2, с событием %3; break: %4; байт принято %5, передано %6; "
              "импульсы A %7, R %8; не записано ответов: %9.\n"
              "Без ответа: чужой адрес %10, код функции %11, байт длины %12, CRC %13, "
              "несколько запросов %14, тайм-аут %15.")
               .arg(c.short_replies)
               .arg(c.full_replies)
               .arg(c.events_sent)
               .arg(c.breaks)
               .arg(c.bytes_in)
               .arg(c.bytes_out)
               .arg(c.active_pulses)
               .arg(c.reactive_pulses)
               .arg(c.failed_writes)
               .arg(c.ignored_address)
               .arg(c.ignored_function)
               .arg(c.ignored_length)
               .arg(c.ignored_crc)
               .arg(c.ignored_multiple)
               .arg(c.ignored_timeout) +
           FaultCountsText(c);
}

// "\nНеисправности: Неверная CRC 3, Задержка 2.": the kinds injected; nothing when no fault was.
QString TExchangePage::FaultCountsText(const TModuleCounters& c) {
    QStringList counts;
    for (const TFaultKindNames& names : kFaultKinds) {
        if (c.Faults(names.kind) > 0) {
            counts << QStringLiteral("%1 %2").arg(ModelText(names.operator_name)).arg(c.Faults(names.kind));
        }
    }
    return counts.isEmpty() ? QString() : tr("\nНеисправности: %1.").arg(counts.join(QStringLiteral(", ")));
}
