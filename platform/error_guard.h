#pragma once

#include <functional>

#include <QString>

class QObject;

// Where an error raised under an event handler goes: the object whose handler failed and the error text.
using TErrorSink = std::function<void(QObject* context, const QString& text)>;

// The program's own report of a failed action: the window shows a message box, a program without a window
// writes the text out. Without one, errors go to the Qt message handler as warnings.
void SetProgramErrorSink(TErrorSink sink);
// Replaces the program's report for a while; an empty sink restores it. Tests capture errors with it.
void SetErrorSink(TErrorSink sink);

// Reports an error text as the program reports every failure of an action.
void ReportError(QObject* context, const QString& text);

// Runs an action entered from the event loop (a button, a timer, a serial event). An exception ends the action
// where it arose, nothing is rolled back, and its text is reported; the event loop then goes on.
void RunGuarded(QObject* context, const std::function<void()>& action);
