#pragma once

#include <string>
#include <vector>

#include <QObject>

class TBench;
class TProgramOutput;

// Writes the exchange log of both modules to standard output, each line prefixed with its module number ("1
// (12:00:00.123) Send: ..."), and each module's errors to the error output, through the program's output, which
// never waits for a reader (and drops exchange lines that nobody reads). Lines are written as the modules report
// them, at most 25 times a second, never on the reply path. An output that goes to the journal gets the exchange
// lines as debug messages and the errors as errors.
class TExchangePrinter : public QObject {
    Q_OBJECT

public:
    TExchangePrinter(TBench& bench, TProgramOutput& output, QObject* parent = nullptr);

    // Writes what the modules have reported and not yet been written.
    void Flush();
    // Whether the exchange lines are written (errors always are); on unless turned off.
    void ShowLines(bool show) { lines_shown = show; }

private:
    void PrintReports(int module);

    TBench& bench;
    TProgramOutput& output;
    std::string line_prefix;        // the journal's priority of an exchange line, when the output goes there
    std::string error_prefix;       // and of an error
    std::vector<std::string> lines; // of one call; its room is kept for the next
    bool lines_shown = true;
};
