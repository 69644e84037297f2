#pragma once

#include <cstdio>
#include <optional>

#include <QString>

#include "base/result.h"
#include "platform/service_manager.h"

class TProgramOutput;

// The lines the program without a window writes itself. Each goes out whole, with the journal's priority in front
// when its stream goes to the journal: at once (flushed) before the run, through the run's output (which never
// waits for a reader) while a TOutputRoute stands.

// A line on standard output is information, one on the error output an error, unless the caller says otherwise.
// With --quiet a line of information (or a notice) on standard output is left out.
void Print(std::FILE* stream, const QString& text, std::optional<TLogPriority> priority = std::nullopt);
// A line that says the program is ready: printed with --quiet too.
void PrintReady(const QString& text);
// A line of the scenario's progress, with the time it was printed, as the exchange lines carry theirs.
void PrintTimed(std::FILE* stream, const QString& text);
// An error that ends the program before it runs: its text on the error output, a line at a time; gives the exit code
// of its kind (ExitCodeOf).
int Refuse(const TError& error);
int Refuse(TErrorKind kind, const QString& text);

// For as long as it stands, the lines above go through the output, and with quiet only the ready lines, warnings
// and errors are printed.
class TOutputRoute {
public:
    TOutputRoute(TProgramOutput& output, bool quiet);
    ~TOutputRoute();
    TOutputRoute(const TOutputRoute&) = delete;
    TOutputRoute& operator=(const TOutputRoute&) = delete;
};
