#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "app/form_widgets.h"
#include "app/window_operations.h"
#include "station/bench.h"

class TMonitorWindow;

// The help file to open: the copy in the start-up directory when there is one, otherwise the installed copy in
// share/simulator-talven beside the program's bin directory (any prefix), otherwise the start-up path (which then
// opens nothing).
QString ChooseHelpFile(const QString& start_up_copy, const QString& application_dir);

// The help button hands the help file to the program the system associates with it; false when the system could
// not open it (no browser registered). Tests replace the launcher to see what would be opened and to answer for
// the system; an empty function restores the system's.
void SetHelpLauncher(std::function<bool(const QString&)> launcher);

// The program's only window: two module panels, the inputs of the two network computation methods,
// the run controls, the parameter log, the results table and the network event controls.
class TFormSimulator : public QWidget, public TWindowOperations, private TFormWidgets {
    Q_OBJECT
public:
    // The modules answer on threads of their own; TThreads::Caller puts them on the window's thread (for
    // measuring what the threads buy).
    explicit TFormSimulator(QWidget* parent = nullptr, TBench::TThreads threads = TBench::TThreads::Own);
    ~TFormSimulator() override;

    const TFormWidgets& Widgets() const override { return *this; }
    QWidget& Window() override { return *this; }
    QString HelpFile() const { return help_file; }
    // Shows the settings profile the program runs with after the window's title; an empty name shows none.
    void ShowProfile(const QString& profile);
    // The two modules and the network the window shows.
    TBench& Bench() override { return *bench; }
    // The monitor window: made hidden with the window, it follows the bench from the start.
    TMonitorWindow* Monitor() const override { return monitor; }
    void OpenMonitor() override;

    void BtnSetClick();
    void BtnStartClick();
    // Start with the outcome handed to the caller instead of to an error box.
    void StartModules(TBench::TStartDone done) override;
    void BtnStopClick() override;
    void BtnHelpClick();
    void BtnSagSwellClick() override;
    void EditSagSwellChange();
    void CheckSagSwell();

    void MethodLoading();
    void MethodCurrent();

    // The network as the controls show it, computed by the given method.
    TNetworkInputs NetworkInputs(int method) const override;
    // Computes by the active page and shows the log and the table, as Apply does, but gives the error back in the
    // result instead of raising it.
    TApplyResult ApplyActivePage() override;

private:
    void BuildBands();
    void BuildPanelFrame();
    void BuildPanelParam();
    void BuildTabLoading();
    void BuildTabCurrent();
    void BuildPanelTuning();
    void BuildPanelControl();
    void BuildMemoParam();
    void BuildListElectro();
    void BuildPanelSagSwell();
    void SetFocusOrder();
    void ConnectHandlers();

    void FormCreate();
    void FormDestroy();
    void FillInputGrids();
    void BuildResultRows();

    // Computes and hands over; shows the log and the table, and the error that stopped the computation in the error
    // box.
    void ApplyNetwork(int method);
    TApplyResult ApplyAndShow(int method);
    void ShowApplyResult(const TApplyResult& result);

    TBench* bench = nullptr;
    TMonitorWindow* monitor = nullptr;
    QString help_file;
};
