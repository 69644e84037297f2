/*
 * Moves each module's reports from its outbox to the two streams. The ReportsWaiting signal and
 * Flush both lead to PrintReports, so a final Flush writes whatever no signal has delivered yet.
 * The bench and both streams are only referred to and must outlive the printer.
 */
#include "headless/exchange_printer.h"

#include "platform/service_manager.h"
#include "station/bench.h"

TExchangePrinter::TExchangePrinter(TBench& watched, std::FILE* out_stream, std::FILE* error_stream, QObject* parent)
    : QObject(parent), bench(watched), out(out_stream), errors(error_stream),
      line_prefix(JournalPrefix(out_stream, TLogPriority::Debug)),
      error_prefix(JournalPrefix(error_stream, TLogPriority::Error)) {
    for (int k = 0; k < TBench::kModules; ++k) {
        connect(&bench.Outbox(k), &TModuleOutbox::ReportsWaiting, this, [this, k] { PrintReports(k); });
    }
}

void TExchangePrinter::Flush() {
    for (int k = 0; k < TBench::kModules; ++k) {
        PrintReports(k);
    }
}

void TExchangePrinter::PrintReports(int module) {
    for (const THostReport& report : bench.Outbox(module).TakeReports()) {
        for (const std::string& line : report.lines) {
            // Tested inside the loop, so hidden lines still leave the outbox and errors still get
            // through.
            if (lines_shown) {
                std::fprintf(out, "%s%d %s\n", line_prefix.c_str(), module + 1, line.c_str());
            }
        }
        if (report.error) {
            std::fprintf(errors, "%smodule %d: %s\n", error_prefix.c_str(), module + 1, report.error->c_str());
        }
    }
    std::fflush(out);
}
