#pragma once

#include <cstdio>
#include <string>

#include <QObject>

class TBench;

// Writes the exchange log of both modules to an output, each line prefixed with its module number ("1 (12:00:00.123)
// Send: ..."), and each module's errors to the error output. Lines are written as the modules report them, at most
// 25 times a second, never on the reply path. An output that goes to the journal gets the exchange lines as debug
// messages and the errors as errors.
class TExchangePrinter : public QObject {
    Q_OBJECT

public:
    TExchangePrinter(TBench& bench, std::FILE* out, std::FILE* errors, QObject* parent = nullptr);

    // Writes what the modules have reported and not yet been written.
    void Flush();
    // Whether the exchange lines are written (errors always are); on unless turned off.
    void ShowLines(bool show) { lines_shown = show; }

private:
    void PrintReports(int module);

    TBench& bench;
    std::FILE* out;
    std::FILE* errors;
    std::string line_prefix;  // the journal's priority of an exchange line, when the output goes there
    std::string error_prefix; // and of an error
    bool lines_shown = true;
};
