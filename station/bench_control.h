#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "module/event_record.h"
#include "station/bench.h"

// The editable input cells of the two methods, by name; each lives in one grid of one method.
enum class TInputCell {
    LoadVoltageAbValue,
    LoadVoltageAbAngle,
    LoadVoltageBcValue,
    LoadVoltageBcAngle,
    LoadVoltageCaValue,
    LoadVoltageCaAngle,
    LoadImpedanceAValue,
    LoadImpedanceAAngle,
    LoadImpedanceBValue,
    LoadImpedanceBAngle,
    LoadImpedanceCValue,
    LoadImpedanceCAngle,
    CurrentVoltageAb,
    CurrentVoltageBc,
    CurrentAngleUabUbc,
    CurrentIa,
    CurrentIc,
    CurrentAngleIcIa,
    CurrentAngleIaUab,
};

// Where a cell lies: its method, which of the method's two grids (0: voltages, 1: loads or currents), and its
// column and row there; its name in the control interface.
struct TCellPlace {
    TInputCell cell;
    int method;
    int grid;
    int column;
    int row;
    std::string_view name;
};
const std::vector<TCellPlace>& InputCellPlaces();
// The place of a cell of the given method by its name in the control interface; null when there is none.
const TCellPlace* FindInputCell(int method, std::string_view name);
const TCellPlace& PlaceOf(TInputCell cell);

// The grid of the inputs that a place addresses.
TGridTexts& GridOf(TNetworkInputs& inputs, const TCellPlace& place);
const TGridTexts& GridOf(const TNetworkInputs& inputs, const TCellPlace& place);
std::string CellText(const TNetworkInputs& inputs, TInputCell cell);

// A change of the network as an operator makes it: the texts typed into cells and edits, the method page, the
// switch. What it leaves out keeps its value. Texts are taken exactly as typed.
struct TNetworkChange {
    std::optional<int> method; // TNetworkInputs::kLoadMethod or kCurrentMethod
    std::vector<std::pair<TInputCell, std::string>> cells;
    std::optional<std::string> frequency_whole;      // up to 2 digits
    std::optional<std::string> frequency_hundredths; // up to 2 digits
    std::optional<std::string> constant;             // up to 4 digits
    std::optional<bool> no_phase_data;
};

// Writes a change into the inputs, as typing it into the window's controls would.
void ApplyChange(TNetworkInputs& inputs, const TNetworkChange& change);

// A network event as the event controls take it.
struct TEventRequest {
    TEventKind kind = TEventKind::Sag;
    TEventPhase phase = TEventPhase::AB;
    std::string duration; // whole periods, digits only
    std::string extremum; // volts, digits only
};

// An operation the bench refuses in its present state (an event while stopped, Start while running); the text
// says why.
class TControlRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole state a control interface reads back.
struct TBenchView {
    bool running = false;
    std::array<QString, TBench::kModules> ports; // as chosen or typed
    std::array<std::uint32_t, TBench::kModules> addresses{};
    TNetworkInputs inputs;    // what the controls hold now
    TApplyResult last_result; // of the last Apply
    std::array<TModuleState, TBench::kModules> modules;
};

// What a control interface and a scenario ask of a bench. The window answers by working its own controls, so that
// the operator sees every change; the program without a window answers on the bench directly. Every member runs
// on the thread that made the object.
class TBenchControl {
public:
    virtual ~TBenchControl() = default;

    virtual TBenchView View() = 0;
    // Writes the change and applies the network of the method in force, as the Apply button does. The result
    // carries the method's error text when it failed; the modules then keep what they had.
    virtual TApplyResult SetNetwork(const TNetworkChange& change) = 0;
    // Arms an event under the event button's rule; refused while it would be disabled.
    virtual void ArmEvent(const TEventRequest& event) = 0;
    // Start refused while running; a port that can't be opened throws its error.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Shows what a scenario is doing ("шаг 3: ..."), where the operator can see it.
    virtual void ShowStep(const std::string& text) = 0;
    virtual TBench& Bench() = 0;
};
