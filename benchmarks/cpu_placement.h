#pragma once

#include <string>
#include <vector>

#include <pthread.h>

// Where the benchmark's threads run. The scheduler otherwise places the master, the two answering threads and
// the kernel's pseudo-terminal workers as it sees fit, and keeps a placement for the whole run: one answering
// thread may end up sharing a core with the worker that pushes its bytes while the other wakes across cores, and
// that alone moves a round trip by several microseconds from run to run. Pinned, the master has a core of its
// own and the answering threads (the module hosts' threads and the libmodbus thread) share the other, so that ours
// and the peer meet the same conditions. The window's thread joins them there: an operator's load weighs on the
// modules' side of the line, as it would on a bench machine, and not on the master's.
struct TCpuPlacement {
    bool pinned = false;
    int master_cpu = -1;
    int server_cpu = -1;

    // The first two CPUs this process may use, or no pinning when it may use only one or pinning is not wanted.
    static TCpuPlacement Choose(bool want_pinning);
    // Pins the thread to the master's or the answering side's CPU; does nothing when not pinned.
    void PinMaster(pthread_t thread) const;
    void PinServer(pthread_t thread) const;
    // One line for the report.
    std::string Describe() const;
};
