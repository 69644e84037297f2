#pragma once

#include <string>

// The sentences the bench and its controls give callers: the control interface, the scenario runner, the program
// without a window. English, as every text of the programs' interfaces; the window's own texts are Russian and
// live with the window.
namespace station_texts {

inline constexpr char kRunningAlready[] = "The modules are running already.";
inline constexpr char kNotRunning[] = "The modules are not running.";
inline constexpr char kEventWhileStopped[] = "An event can be armed only while the modules run.";
inline constexpr char kEventNeedsNumbers[] =
    "The event needs a duration of at least 1 period and an extremum of at least 0 V.";

// "Module 2 is busy reopening its port." (index counted from 0).
inline std::string ModuleBusy(int index, const char* what) {
    return "Module " + std::to_string(index + 1) + " is busy " + what + ".";
}
inline constexpr char kBusyReopening[] = "reopening its port";
inline constexpr char kBusyWriting[] = "writing a reply to its line";
inline constexpr char kBusyStarting[] = "opening its port";
inline constexpr char kBusyNotAnswering[] = "and did not answer within 400 ms";

} // namespace station_texts
