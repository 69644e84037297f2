#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// A program the benchmark runs beside itself as a process of its own: the program without a window, the floor
// responder. Started with fork and exec, its standard output thrown away (the exchange log is not what is measured).
class TChildProcess {
public:
    // Starts the program with the arguments (the program's path first) and this process's environment, with
    // XDG_CONFIG_HOME pointing at config_home when one is given, so that the program's settings are its own. A cpu of
    // -1 leaves the program where the scheduler puts it; any other keeps it, and every thread it makes, on that CPU.
    TChildProcess(const std::vector<std::string>& arguments, const std::string& config_home = {}, int cpu = -1);
    // Ends the program (SIGTERM) and waits for it.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
};

// The time a process has run on a CPU so far, in nanoseconds: the sum over its threads of the first figure of
// /proc/PID/task/TID/schedstat, which the scheduler keeps exactly (not counted in clock ticks, as /proc/PID/stat is).
std::int64_t ProcessRunNanos(pid_t pid);
// The same for one thread of a process.
std::int64_t ThreadRunNanos(pid_t pid, pid_t tid);
