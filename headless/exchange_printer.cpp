#include "headless/exchange_printer.h"

#include "station/bench.h"

TExchangePrinter::TExchangePrinter(TBench& watched, std::FILE* out_stream, std::FILE* error_stream, QObject* parent)
    : QObject(parent), bench(watched), out(out_stream), errors(error_stream) {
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
            std::fprintf(out, "%d %s\n", module + 1, line.c_str());
        }
        if (report.error) {
            std::fprintf(errors, "module %d: %s\n", module + 1, report.error->c_str());
        }
    }
    std::fflush(out);
}
