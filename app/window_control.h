#pragma once

#include <QString>

#include "station/bench_control.h"

class TFormSimulator;
class TTextGrid;

// The control of the bench through the window: every operation works the window's own controls, as the operator
// would, so that the window shows each change; an error goes back to the caller instead of into an error box.
class TWindowControl : public TBenchControl {
public:
    explicit TWindowControl(TFormSimulator& form);

    TBenchView View() override;
    TApplyResult SetNetwork(const TNetworkChange& change) override;
    void ArmEvent(const TEventRequest& event) override;
    void Start() override;
    void Stop() override;
    void ShowStep(const std::string& text) override;
    TBench& Bench() override;

private:
    TTextGrid* GridAt(const TCellPlace& place) const;
    bool Running() const;

    TFormSimulator& form;
    QString title; // the window's own title, shown again when no step is
};
