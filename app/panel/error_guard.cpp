/*
 * Turns an exception from an event handler into a message: RunGuarded catches it, and ReportError
 * passes the text to the installed sink or, when that is empty, to a modal box.
 */
#include "app/panel/error_guard.h"

#include <exception>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

// Made at first use, so it is ready even for a call during static initialisation.
TErrorSink& Sink() {
    static TErrorSink sink;
    return sink;
}

void ShowErrorBox(QWidget* context, const QString& text) {
    QWidget* window = context != nullptr ? context->window() : nullptr;
    const QString title = window != nullptr ? window->windowTitle() : QApplication::applicationDisplayName();
    QMessageBox::critical(window, title, text);
}

} // namespace

void SetErrorSink(TErrorSink sink) {
    Sink() = std::move(sink);
}

void ReportError(QWidget* context, const QString& text) {
    if (Sink()) {
        Sink()(context, text);
    } else {
        ShowErrorBox(context, text);
    }
}

void RunGuarded(QWidget* context, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        ReportError(context, QString::fromUtf8(error.what()));
    } catch (...) {
        ReportError(context, QStringLiteral("Неизвестная ошибка"));
    }
}
