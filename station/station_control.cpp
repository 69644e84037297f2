#include "station/station_control.h"

#include <utility>

#include "model/number_text.h"
#include "platform/port_names.h"

TStationControl::TStationControl(TBench& controlled, TNetworkInputs start_inputs,
                                 std::array<QString, TBench::kModules> module_ports,
                                 std::array<std::uint32_t, TBench::kModules> module_addresses, TStepSink step_sink)
    : bench(controlled), inputs(std::move(start_inputs)), ports(std::move(module_ports)), addresses(module_addresses),
      show_step(std::move(step_sink)) {}

TBenchView TStationControl::View() {
    TBenchView view;
    view.running = bench.Running();
    view.ports = ports;
    view.addresses = addresses;
    view.inputs = inputs;
    view.last_result = bench.LastResult();
    for (int k = 0; k < TBench::kModules; ++k) {
        view.modules[static_cast<std::size_t>(k)] = bench.ModuleState(k);
    }
    return view;
}

TApplyResult TStationControl::SetNetwork(const TNetworkChange& change) {
    ApplyChange(inputs, change);
    return bench.Apply(inputs);
}

void TStationControl::ArmEvent(const TEventRequest& event) {
    if (!bench.EventAllowed(event.duration, event.extremum)) {
        throw TControlRefusal(bench.Running()
                                  ? "The event needs a duration of at least 1 period and an extremum of at least 0 V."
                                  : "An event can be armed only while the modules run.");
    }
    // Read as the event button reads its edits: a whole number, as the rule above has checked.
    bench.ArmEvent(event.phase, event.kind, TextToInt(event.duration).value_or(0),
                   TextToInt(event.extremum).value_or(0));
}

void TStationControl::Start() {
    if (bench.Running()) {
        throw TControlRefusal("The modules are running already.");
    }
    const auto port = [this](std::size_t k) {
        return TModulePort{QString::fromStdString(PortDeviceName(ports[k].toStdString())), addresses[k]};
    };
    bench.Start(port(0), port(1));
}

void TStationControl::Stop() {
    if (!bench.Running()) {
        throw TControlRefusal("The modules are not running.");
    }
    bench.Stop();
}

void TStationControl::ShowStep(const std::string& text) {
    if (show_step) {
        show_step(text);
    }
}
