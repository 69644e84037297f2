#pragma once

#include <memory>
#include <string>

#include "tests/support/raw_pty.h"

class QSocketNotifier;

// Two pseudo-terminals joined back to back, a null-modem cable between two programs: whatever one program writes
// to its end comes out at the other's. Until Join(), the test itself plays the master on the simulator's side, to
// see that the simulator answers before the program under test starts. Needs a QCoreApplication.
class TPtyBridge {
public:
    TPtyBridge();
    ~TPtyBridge();
    TPtyBridge(const TPtyBridge&) = delete;
    TPtyBridge& operator=(const TPtyBridge&) = delete;

    const std::string& SimulatorPath() const { return simulator_line.SlavePath(); }
    const std::string& MasterPath() const { return master_line.SlavePath(); }

    // Before Join: writes to the simulator's end and waits until count bytes came back (or the time is up).
    std::string Exchange(const std::string& bytes, std::size_t count, int timeout_msecs);
    // From now on every byte is passed between the two ends.
    void Join();

private:
    void Pass(int from_fd, int to_fd);

    // The simulator's line and the master program's; each pair's spare slave descriptor keeps its line up while
    // a program has its port closed.
    TRawPty simulator_line{TPtyMasterIo::NonBlocking};
    TRawPty master_line{TPtyMasterIo::NonBlocking};
    std::unique_ptr<QSocketNotifier> from_simulator;
    std::unique_ptr<QSocketNotifier> from_master;
    std::string probe_received;
    bool joined = false;
};
