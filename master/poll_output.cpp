/*
 * Prints poll results to a C stream as a redrawn table, plain text lines or JSON lines. The table
 * is rebuilt from the poller's running counts at each exchange, while the other two forms print
 * just the report of that exchange. All three take their summary from the poller's tallies, total
 * energy and round count.
 */
#include "master/poll_output.h"

#include "master/poll_format.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

void WriteLines(std::FILE* out, const QStringList& lines) {
    for (const QString& line : lines) {
        std::fprintf(out, "%s\n", qUtf8Printable(line));
    }
    // Flushed after each batch, so that a pipe or a file, which stdio buffers in blocks, gets each
    // exchange as it ends.
    std::fflush(out);
}

} // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

void TTableOutput::Exchanged(const TExchangeReport&, const TPoller& poller) {
    const QStringList lines = PollTable(poller.Tallies(), poller.TotalEnergy(), poller.Rounds());
    // Nothing is drawn before the first exchange. After 7 lines the cursor stands just below the
    // seventh, so 7 up is the first.
    if (drawn_lines > 0) {
        std::fprintf(out, "\x1b[%dA", static_cast<int>(drawn_lines)); // back to the table's first line
    }
    for (const QString& line : lines) {
        std::fprintf(out, "\x1b[2K%s\n", qUtf8Printable(line)); // each line cleared before it is written anew
    }
    std::fflush(out);
    drawn_lines = lines.size();
}

void TTableOutput::Summary(const TPoller& poller) {
    // The empty string puts a blank line between table and summary.
    WriteLines(out, QStringList{QString()} + SummaryLines(poller.Tallies(), poller.TotalEnergy(), poller.Rounds()));
}

void TLineOutput::Exchanged(const TExchangeReport& report, const TPoller&) {
    WriteLines(out, {ExchangeLine(report)});
}

void TLineOutput::Summary(const TPoller& poller) {
    WriteLines(out, SummaryLines(poller.Tallies(), poller.TotalEnergy(), poller.Rounds()));
}

void TJsonOutput::Exchanged(const TExchangeReport& report, const TPoller&) {
    WriteLines(out, {CompactJson(ExchangeJson(report))});
}

void TJsonOutput::Summary(const TPoller& poller) {
    WriteLines(out, {CompactJson(SummaryJson(poller.Tallies(), poller.TotalEnergy(), poller.Rounds()))});
}

std::unique_ptr<IPollOutput> ChooseOutput(bool json, std::FILE* stream) {
    if (json) {
        return std::make_unique<TJsonOutput>(stream);
    }
    if (IsTerminal(stream)) {
        return std::make_unique<TTableOutput>(stream);
    }
    return std::make_unique<TLineOutput>(stream);
}
