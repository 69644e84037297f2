#include "headless/exchange_printer.h"

#include <cstdio>
#include <string>

#include "headless/program_output.h"
#include "platform/service_manager.h"
#include "station/bench.h"

TExchangePrinter::TExchangePrinter(TBench& watched, TProgramOutput& program_output, QObject* parent)
    : QObject(parent), bench(watched), output(program_output), line_prefix(JournalPrefix(stdout, TLogPriority::Debug)),
      error_prefix(JournalPrefix(stderr, TLogPriority::Error)) {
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
    const std::string number = std::to_string(module + 1);
    lines.clear();
    for (const THostReport& report : bench.Outbox(module).TakeReports()) {
        if (lines_shown) {
            for (const std::string& line : report.lines) {
                std::string& printed = lines.emplace_back(line_prefix);
                printed.append(number).append(1, ' ').append(line).append(1, '\n');
            }
        }
        if (report.error) {
            // What came before the error goes out before it.
            output.PutLines(TProgramOutput::TStream::Out, lines, TProgramOutput::TKind::Exchange);
            lines.clear();
            output.Put(TProgramOutput::TStream::Errors, error_prefix + "module " + number + ": " + *report.error + '\n',
                       TProgramOutput::TKind::Message);
        }
    }
    output.PutLines(TProgramOutput::TStream::Out, lines, TProgramOutput::TKind::Exchange);
}
