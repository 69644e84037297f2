#include "headless/config_reload.h"

#include <cstdint>
#include <utility>

#include "headless/exchange_printer.h"
#include "headless/headless_control.h"
#include "headless/program_messages.h"
#include "platform/service_manager.h"
#include "station/log_files.h"

namespace {

QString Listed(const QStringList& items, const QString& none) {
    return items.isEmpty() ? none : items.join(QStringLiteral(", "));
}

} // namespace

TReload::TReload(TRunSettings& settings, QStringList program_arguments, QString config_path, THeadlessControl& control,
                 TExchangePrinter& printer)
    : current(settings), arguments(std::move(program_arguments)), config(std::move(config_path)),
      headless_control(control), exchange_printer(printer) {}

void TReload::Run() {
    NotifyServiceManager("RELOADING=1");
    const std::optional<QString> refusal = Apply();
    if (refusal) {
        Print(stderr, QStringLiteral("Cannot reload the configuration: %1; nothing changed.").arg(*refusal));
    }
    NotifyServiceManager(refusal ? "READY=1\nSTATUS=The configuration could not be read again; nothing changed."
                                 : "READY=1\nSTATUS=Both modules answer on their ports.");
}

std::optional<QString> TReload::Apply() {
    const TResult<TRunSettings> read = ReadRunSettings(arguments, config);
    if (!read) {
        return QString::fromStdString(read.Error().text);
    }
    const TRunSettings& next = read.Value();
    const std::optional<QString>& log_dir = next.automation.log_dir;
    if (log_dir && log_dir != current.automation.log_dir) {
        if (const TResult<void> usable = TExchangeLogFiles::CheckFolder(*log_dir); !usable) {
            return QString::fromStdString(usable.Error().text);
        }
    }
    const QStringList later = ChangedLater(next);
    QStringList applied = ApplyAddresses(next);
    if (const std::optional<QString> folder = ApplyLogFolder(next)) {
        applied << *folder;
    }
    Print(stdout,
          QStringLiteral("configuration reloaded: %1").arg(Listed(applied, QStringLiteral("nothing to change"))),
          TLogPriority::Notice);
    if (!later.isEmpty()) {
        Print(stdout,
              QStringLiteral("changed in the configuration, in effect when the program starts again: %1")
                  .arg(later.join(QStringLiteral(", "))),
              TLogPriority::Warning);
    }
    return std::nullopt;
}

QStringList TReload::ApplyAddresses(const TRunSettings& next) {
    QStringList applied;
    for (std::size_t k = 0; k < next.setup.addresses.size(); ++k) {
        const std::uint32_t address = next.setup.addresses[k];
        if (address != current.setup.addresses[k]) {
            headless_control.SetAddress(static_cast<int>(k), address);
            current.setup.addresses[k] = address;
            applied << QStringLiteral("address%1 %2").arg(k + 1).arg(address);
        }
    }
    return applied;
}

std::optional<QString> TReload::ApplyLogFolder(const TRunSettings& next) {
    const std::optional<QString>& log_dir = next.automation.log_dir;
    if (log_dir == current.automation.log_dir) {
        return std::nullopt;
    }
    TBench& bench = headless_control.Bench();
    if (log_dir) {
        KeepLogs(bench, log_dir);
    } else {
        static_cast<void>(bench.SetLogFolder(QString()));
    }
    exchange_printer.ShowLines(ExchangeLinesShown(bench, current.quiet));
    current.automation.log_dir = log_dir;
    return QStringLiteral("log-dir %1").arg(log_dir.value_or(QStringLiteral("(none)")));
}

QStringList TReload::ChangedLater(const TRunSettings& next) const {
    QStringList later;
    for (std::size_t k = 0; k < next.setup.ports.size(); ++k) {
        if (next.setup.ports[k] != current.setup.ports[k]) {
            later << QStringLiteral("port%1").arg(k + 1);
        }
    }
    const TAutomationOptions& a = current.automation;
    const TAutomationOptions& b = next.automation;
    const std::pair<bool, const char*> kept[] = {
        {a.control != b.control, "control"},
        {a.control_token != b.control_token, "control token"},
        {a.scenario_file != b.scenario_file, "scenario"},
        {a.seed != b.seed, "seed"},
    };
    for (const auto& [changed, name] : kept) {
        if (changed) {
            later << QLatin1String(name);
        }
    }
    return later;
}
