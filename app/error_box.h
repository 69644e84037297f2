#pragma once

#include <QString>

class QObject;

// The window's report of a failed action: a standard critical message box, titled with the caption of the
// window of the object whose action failed.
void ShowErrorBox(QObject* context, const QString& text);
