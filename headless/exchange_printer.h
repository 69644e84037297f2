#pragma once

#include <cstdio>

#include <QObject>

class TBench;

// Writes the exchange log of both modules to an output, each line prefixed with its module number ("1 (12:00:00.123)
// Send: ..."), and each module's errors to the error output. Lines are written as the modules report them, at most
// 25 times a second, never on the reply path.
class TExchangePrinter : public QObject {
    Q_OBJECT

public:
    TExchangePrinter(TBench& bench, std::FILE* out, std::FILE* errors, QObject* parent = nullptr);

    // Writes what the modules have reported and not yet been written.
    void Flush();

private:
    void PrintReports(int module);

    TBench& bench;
    std::FILE* out;
    std::FILE* errors;
};
