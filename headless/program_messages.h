#pragma once

#include <cstdio>
#include <optional>

#include <QString>

#include "base/result.h"
#include "platform/service_manager.h"

// The lines the program without a window writes itself. Each goes out whole and at once (flushed), with the journal's
// priority in front when its stream goes to the journal.

// A line on standard output is information, one on the error output an error, unless the caller says otherwise.
void Print(std::FILE* stream, const QString& text, std::optional<TLogPriority> priority = std::nullopt);
// A line of the scenario's progress, with the time it was printed, as the exchange lines carry theirs.
void PrintTimed(std::FILE* stream, const QString& text);
// An error that ends the program before it runs: its text on the error output, a line at a time; gives the exit code
// of its kind (ExitCodeOf).
int Refuse(const TError& error);
int Refuse(TErrorKind kind, const QString& text);
