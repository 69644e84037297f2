#pragma once

#include <QString>

#include "station/bench_control.h"

class TWindowOperations;
class TTextGrid;

// The control of the bench through the window: every operation works the window's own controls, as the operator
// would, so that the window shows each change; an error goes back to the caller instead of into an error box.
class TWindowControl : public TBenchControl {
public:
    explicit TWindowControl(TWindowOperations& form);

    void ShowStep(const std::string& text) override;

protected:
    void DescribeInputs(TBenchView& view) override;
    TApplyResult DoSetNetwork(const TNetworkChange& change) override;
    void DoArmEvent(const TEventRequest& event) override;
    void DoStart(TBench::TStartDone done) override;
    void DoStop() override;

private:
    TTextGrid* GridAt(const TCellPlace& place) const;

    TWindowOperations& form;
    QString title; // the window's own title, shown again when no step is
};
