/*
 * Builds the program's own message lines and sends each to the run's output or straight to a stdio
 * stream. Print settles the priority and applies the quiet filter; PrintTimed and Refuse go
 * through it, while PrintReady calls PrintLine directly and so escapes the filter. A TOutputRoute
 * sets two file-level variables that steer both choices. Routes must not overlap, because the
 * destructor clears the variables instead of restoring earlier values.
 */
#include "headless/program_messages.h"

#include <string>

#include <QTime>

#include "control/automation.h"
#include "headless/program_output.h"

namespace {

// Set by a TOutputRoute, on the main thread, the only one that prints these lines.
TProgramOutput* route = nullptr;
bool quiet_route = false;

void PrintLine(std::FILE* stream, const QString& text, TLogPriority level) {
    const std::string line = JournalPrefix(stream, level) + text.toStdString() + '\n';
    if (route) {
        route->Put(stream == stderr ? TProgramOutput::TStream::Errors : TProgramOutput::TStream::Out, line,
                   TProgramOutput::TKind::Message);
        return;
    }
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
}

} // namespace

void Print(std::FILE* stream, const QString& text, std::optional<TLogPriority> priority) {
    const TLogPriority level = priority.value_or(stream == stderr ? TLogPriority::Error : TLogPriority::Info);
    // Only standard output is filtered: a warning there still passes, and so does an information
    // line sent to the error output.
    if (quiet_route && stream == stdout &&
        (level == TLogPriority::Info || level == TLogPriority::Notice || level == TLogPriority::Debug)) {
        return;
    }
    PrintLine(stream, text, level);
}

void PrintReady(const QString& text) {
    PrintLine(stdout, text, TLogPriority::Info);
}

void PrintTimed(std::FILE* stream, const QString& text) {
    Print(stream, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text);
}

int Refuse(const TError& error) {
    // Splitting here gives every line its own prefix; an empty text still prints one empty line.
    for (const QString& line : QString::fromStdString(error.text).split(QLatin1Char('\n'))) {
        Print(stderr, line);
    }
    return ExitCodeOf(error.kind);
}

int Refuse(TErrorKind kind, const QString& text) {
    return Refuse(MakeError(kind, text.toStdString()));
}

TOutputRoute::TOutputRoute(TProgramOutput& output, bool quiet) {
    route = &output;
    quiet_route = quiet;
}

TOutputRoute::~TOutputRoute() {
    route = nullptr;
    quiet_route = false;
}
