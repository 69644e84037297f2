#pragma once

#include <functional>

#include <QString>

class QWidget;

// Where an error raised under an event handler goes: the widget whose handler failed and the error text.
using TErrorSink = std::function<void(QWidget* context, const QString& text)>;

// Replaces the error report; an empty sink restores the standard error box. Tests capture errors with it.
void SetErrorSink(TErrorSink sink);

// Reports an error text as the program reports every failure of an action: a critical message box titled
// with the caption of the context's window, or the sink set by SetErrorSink.
void ReportError(QWidget* context, const QString& text);

// Runs an action entered from the event loop (a button, a timer, a serial event). An exception ends the action
// where it arose, nothing is rolled back, and its text is reported; the event loop then goes on.
void RunGuarded(QWidget* context, const std::function<void()>& action);
