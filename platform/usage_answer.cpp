/*
 * Prints the help or the version on the standard output and ends the program; help wins when both
 * are given, since printing never returns.
 */
#include "platform/usage_answer.h"

#include <cstdio>
#include <cstdlib>

#include <QCommandLineParser>
#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

void UseParentConsole() {
#ifdef Q_OS_WIN
    // An output handle that exists, such as a redirection to a file, is kept; only without one is
    // stdout pointed at the parent's console.
    if (::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
    }
#endif
}

[[noreturn]] void PrintAndEnd(const QString& text) {
    UseParentConsole();
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the program ends here at its start, before any thread of its own runs
    std::exit(EXIT_SUCCESS);
}

} // namespace

void AnswerHelpOrVersion(const QCommandLineParser& parser) {
    if (parser.isSet(QStringLiteral("help"))) {
        PrintAndEnd(parser.helpText());
    }
    if (parser.isSet(QStringLiteral("version"))) {
        PrintAndEnd(QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                    QLatin1Char('\n'));
    }
}
