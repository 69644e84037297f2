/*
 * Turns an exception thrown by an action into a text and passes it to one receiver: the overriding
 * sink if set, else the program's, else qWarning.
 */
#include "platform/error_guard.h"

#include <exception>

#include <QtGlobal>

namespace {

TErrorSink& ProgramSink() {
    static TErrorSink sink;
    return sink;
}

TErrorSink& OverridingSink() {
    static TErrorSink sink;
    return sink;
}

} // namespace

void SetProgramErrorSink(TErrorSink sink) {
    ProgramSink() = std::move(sink);
}

void SetErrorSink(TErrorSink sink) {
    OverridingSink() = std::move(sink);
}

void ReportError(QObject* context, const QString& text) {
    if (OverridingSink()) {
        OverridingSink()(context, text);
    } else if (ProgramSink()) {
        ProgramSink()(context, text);
    } else {
        // The text goes in as an argument, so a percent sign in it is not taken for a format.
        qWarning("%s", qUtf8Printable(text));
    }
}

void RunGuarded(QObject* context, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        ReportError(context, QString::fromUtf8(error.what()));
    } catch (...) {
        // Something not derived from std::exception carries no text to show.
        ReportError(context, QStringLiteral("Неизвестная ошибка"));
    }
}
