#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "base/result.h"
#include "module/event_record.h"
#include "module/frame_decoder.h"
#include "station/bench.h"
#include "station/input_cells.h"

// A network event as the event controls take it.
struct TEventRequest {
    TEventKind kind = TEventKind::Sag;
    TEventPhase phase = TEventPhase::AB;
    std::string duration; // whole periods, digits only
    std::string extremum; // volts, digits only
};

// What arming an event did: the event it replaced, when the module still held one that no reply had carried.
struct TArmedEvent {
    std::optional<TDecodedEvent> replaced;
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
// the operator sees every change; the program without a window answers on the bench directly. The rules of what is
// refused when are checked here, once, before a front's own hook runs: a refused operation changes nothing. Every
// member runs on the thread that made the object.
class TBenchControl {
public:
    explicit TBenchControl(TBench& controlled) : bench(controlled) {}
    virtual ~TBenchControl() = default;
    TBenchControl(const TBenchControl&) = delete;
    TBenchControl& operator=(const TBenchControl&) = delete;

    // The whole state; a module that cannot answer in time is shown as it last published itself.
    TBenchView View();
    // The same with the modules as they last published themselves: never waits for a module.
    TBenchView PublishedView();
    // Writes the change and applies the network of the method in force, as the Apply button does. A change the
    // method fails on is tried first and changes nothing: not the cells, not the parameter log or results table,
    // not the modules; the result then carries the method's log, table and error as the trial gave them.
    TApplyResult SetNetwork(const TNetworkChange& change);
    // Arms an event under the event button's rule; refused while it would be disabled. A module holds one event at a
    // time: an event still pending is replaced, and the answer says which.
    TResult<TArmedEvent> ArmEvent(const TEventRequest& event);
    // Opens both ports; done runs with the outcome, before Start returns unless a module waits out a reopen.
    // Refused while running or starting; a port that can't be opened gives its error.
    void Start(TBench::TStartDone done);
    // Refused while stopped or starting.
    TResult<void> Stop();
    // Shows what a scenario is doing ("шаг 3: ..."), where the operator can see it.
    virtual void ShowStep(const std::string& text) = 0;
    TBench& Bench() { return bench; }

protected:
    // The ports and addresses as chosen or typed, and the inputs the controls hold now.
    virtual void DescribeInputs(TBenchView& view) = 0;
    virtual TApplyResult DoSetNetwork(const TNetworkChange& change) = 0;
    virtual void DoArmEvent(const TEventRequest& event) = 0;
    virtual void DoStart(TBench::TStartDone done) = 0;
    virtual void DoStop() = 0;

private:
    TBench& bench;
};
