#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tests/support/raw_pty.h"

class QSocketNotifier;

// A pseudo-terminal pair standing in for a serial line. The program under test opens SlavePath() as its port;
// the test plays the master on the other end: it writes requests and collects every byte that comes back.
// Needs a QCoreApplication (the master is read from the Qt event loop).
class TPtyPair {
public:
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    // The device path of the slave end, e.g. "/dev/pts/3".
    const std::string& SlavePath() const { return pty.SlavePath(); }

    // Writes bytes from the master end; throws std::runtime_error when that fails.
    void Send(const std::string& bytes);
    // Pumps the Qt event loop until count bytes not yet taken have arrived, or until the deadline. Gives the first
    // count of them (fewer after a time-out) and marks them taken.
    std::string AwaitBytes(std::size_t count, int timeout_msecs = 2000);
    // Gives every byte not yet taken and marks them taken.
    std::string TakeReceived();
    // Everything received on the master end since it was opened.
    const std::string& AllReceived() const { return all_received; }
    // The number of bytes received and not yet taken.
    std::size_t Unread() const { return all_received.size() - taken; }

    // Closes the master end: the slave end hangs up, as when a USB adapter is unplugged.
    void CloseMaster();
    // Closes the spare slave descriptor the pair holds to keep the line alive while the program's port is closed.
    void CloseSpareSlave();

private:
    void Drain();

    TRawPty pty{TPtyMasterIo::NonBlocking};
    std::unique_ptr<QSocketNotifier> notifier;
    std::string all_received;
    std::size_t taken = 0;
};
