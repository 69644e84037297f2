/*
 * Turns the operations of a bench control into calls on the bench, filling in the inputs, ports
 * and addresses it holds. DescribeInputs hands out those same members, so a view shows what the
 * calls are made with.
 */
#include "station/station_control.h"

#include <utility>

#include "model/number_text.h"
#include "platform/port_names.h"

TStationControl::TStationControl(TBench& controlled, TNetworkInputs start_inputs,
                                 std::array<QString, TBench::kModules> module_ports,
                                 std::array<std::uint32_t, TBench::kModules> module_addresses, TStepSink step_sink)
    : TBenchControl(controlled), inputs(std::move(start_inputs)), ports(std::move(module_ports)),
      addresses(module_addresses), show_step(std::move(step_sink)) {}

void TStationControl::DescribeInputs(TBenchView& view) {
    view.ports = ports;
    view.addresses = addresses;
    view.inputs = inputs;
}

TApplyResult TStationControl::DoSetNetwork(const TNetworkChange& change) {
    ApplyChange(inputs, change);
    return Bench().Apply(inputs);
}

void TStationControl::DoArmEvent(const TEventRequest& event) {
    // Read as the event button reads its edits: a whole number, as the rule has checked.
    Bench().ArmEvent(event.phase, event.kind, TextToInt(event.duration).value_or(0),
                     TextToInt(event.extremum).value_or(0));
}

void TStationControl::DoStart(TBench::TStartDone done) {
    // The device name is worked out at Start, while a view keeps showing the port as it was
    // configured.
    const auto port = [this](std::size_t k) {
        return TModulePort{QString::fromStdString(PortDeviceName(ports[k].toStdString())), addresses[k]};
    };
    Bench().Start(port(0), port(1), std::move(done));
}

void TStationControl::DoStop() {
    static_cast<void>(Bench().Stop()); // the rule was checked: a running bench stops
}

void TStationControl::SetAddress(int index, std::uint32_t address) {
    // at() throws on a bad index, a negative one included, before the bench is told. The stored
    // value is what the next Start uses.
    addresses.at(static_cast<std::size_t>(index)) = address;
    Bench().SetAddress(index, address);
}

void TStationControl::ShowStep(const std::string& text) {
    // Calling an empty std::function would throw, so a control made without a sink shows nothing.
    if (show_step) {
        show_step(text);
    }
}
