#pragma once

#include <QKeySequence>

class TWindowOperations;

// The key that opens the monitor window from the main window.
inline const QKeySequence kMonitorShortcut(QStringLiteral("Ctrl+M"));

// Reaches the monitor window and the exchange logs on disk from the main window without moving any of its
// controls: an entry in the context menus of the results table and of both exchange log boxes, and Ctrl+M. Each
// panel's reports are passed on to the monitor. A log box's menu also opens its module's fault window.
void InstallMonitorEntries(TWindowOperations& form);
