#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QWidget>

#include "module/exchange_rows.h"
#include "station/module_outbox.h"

class QLabel;
class QTableView;
class TExchangeTable;

// Both modules' exchanges, decoded, and their counters. Events are taken as they come and shown at most ten
// times a second.
class TExchangePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kModules = 2;
    static constexpr std::size_t kRowLimit = TModuleOutbox::kLogLineLimit;

    explicit TExchangePage(QWidget* parent = nullptr);
    ~TExchangePage() override;

    void TakeReport(int module, const THostReport& report);
    // Brings the tables and the counters up to date; the monitor calls it on its refresh timer.
    void Refresh();

    QTableView* Table(int module) const { return views[static_cast<std::size_t>(module)]; }
    QLabel* Counters(int module) const { return counters[static_cast<std::size_t>(module)]; }
    const TExchangeRows& Rows(int module) const { return *rows[static_cast<std::size_t>(module)]; }

    static QString CountersText(const TModuleCounters& counters);
    static QString FaultCountsText(const TModuleCounters& counters);

private:
    std::array<std::unique_ptr<TExchangeRows>, kModules> rows;
    std::array<TExchangeTable*, kModules> tables{};
    std::array<QTableView*, kModules> views{};
    std::array<QLabel*, kModules> counters{};
    std::array<TModuleCounters, kModules> last_counters{};
    std::array<bool, kModules> changed{};
};
