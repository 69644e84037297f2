#include "headless/program_messages.h"

#include <QTime>

#include "control/automation.h"

void Print(std::FILE* stream, const QString& text, std::optional<TLogPriority> priority) {
    const TLogPriority level = priority.value_or(stream == stderr ? TLogPriority::Error : TLogPriority::Info);
    std::fprintf(stream, "%s%s\n", JournalPrefix(stream, level).c_str(), qUtf8Printable(text));
    std::fflush(stream);
}

void PrintTimed(std::FILE* stream, const QString& text) {
    Print(stream, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text);
}

int Refuse(const TError& error) {
    for (const QString& line : QString::fromStdString(error.text).split(QLatin1Char('\n'))) {
        Print(stderr, line);
    }
    return ExitCodeOf(error.kind);
}

int Refuse(TErrorKind kind, const QString& text) {
    return Refuse(MakeError(kind, text.toStdString()));
}
