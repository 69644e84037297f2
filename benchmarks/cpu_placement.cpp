/*
 * Chooses one CPU for the master thread and another for the answering threads, and applies that
 * choice to threads. Choose must come first; its result is then used by PinMaster, PinServer and
 * Describe, which all turn on the pinned flag.
 */
#include "benchmarks/cpu_placement.h"

#include <sched.h>

#include <stdexcept>

namespace {

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // On failure the list stays empty, which Choose treats as too few CPUs to pin.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cpus;
    }
    // CPU numbers may have gaps: if only 2 and 5 are allowed, the master gets 2 and the server 5.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

void Pin(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(thread, sizeof set, &set) != 0) {
        throw std::runtime_error("cannot pin a thread to CPU " + std::to_string(cpu));
    }
}

} // namespace

TCpuPlacement TCpuPlacement::Choose(bool want_pinning) {
    TCpuPlacement placement;
    const std::vector<int> cpus = AllowedCpus();
    if (want_pinning && cpus.size() >= 2) {
        placement.pinned = true;
        placement.master_cpu = cpus[0];
        placement.server_cpu = cpus[1];
    }
    return placement;
}

void TCpuPlacement::PinMaster(pthread_t thread) const {
    // Without pinning the CPU numbers are still -1, which must not reach CPU_SET.
    if (pinned) {
        Pin(thread, master_cpu);
    }
}

void TCpuPlacement::PinServer(pthread_t thread) const {
    if (pinned) {
        Pin(thread, server_cpu);
    }
}

std::string TCpuPlacement::Describe() const {
    if (!pinned) {
        return "threads not pinned: the scheduler places them";
    }
    return "master thread on CPU " + std::to_string(master_cpu) +
           "; the module hosts' threads, the window's thread and the libmodbus thread on CPU " +
           std::to_string(server_cpu);
}
