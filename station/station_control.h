#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <QString>

#include "station/bench_control.h"

// The control of a bench without a window: the network inputs, ports and addresses live here, and every operation
// goes straight to the bench.
class TStationControl : public TBenchControl {
public:
    using TStepSink = std::function<void(const std::string& text)>;

    TStationControl(TBench& bench, TNetworkInputs inputs, std::array<QString, TBench::kModules> ports,
                    std::array<std::uint32_t, TBench::kModules> addresses, TStepSink show_step);

    void ShowStep(const std::string& text) override;
    // A module's address from now on, for a running module at once (its port stays open) and for every Start.
    void SetAddress(int index, std::uint32_t address);

protected:
    void DescribeInputs(TBenchView& view) override;
    TApplyResult DoSetNetwork(const TNetworkChange& change) override;
    void DoArmEvent(const TEventRequest& event) override;
    void DoStart(TBench::TStartDone done) override;
    void DoStop() override;

private:
    TNetworkInputs inputs;
    std::array<QString, TBench::kModules> ports;
    std::array<std::uint32_t, TBench::kModules> addresses;
    TStepSink show_step;
};
