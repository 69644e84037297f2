#pragma once

#include "app/form_widgets.h"
#include "station/bench.h"

class QWidget;
class TMonitorWindow;

// What the main window offers the code around it: its controls, the bench it shows, and the actions its buttons
// run. The control through the window, the menus and the settings see the window through this, so that none of
// them depends on the window's class.
class TWindowOperations {
public:
    virtual ~TWindowOperations() = default;

    virtual const TFormWidgets& Widgets() const = 0;
    virtual QWidget& Window() = 0;
    virtual TBench& Bench() = 0;
    virtual TMonitorWindow* Monitor() const = 0;
    virtual void OpenMonitor() = 0;

    // The network as the controls show it, computed by the given method.
    virtual TNetworkInputs NetworkInputs(int method) const = 0;
    // Computes by the active page and shows the log and the table, as Apply does, but gives the error back.
    virtual TApplyResult ApplyActivePage() = 0;
    // Start with the outcome handed to the caller instead of to an error box.
    virtual void StartModules(TBench::TStartDone done) = 0;
    virtual void BtnStopClick() = 0;
    virtual void BtnSagSwellClick() = 0;
};
