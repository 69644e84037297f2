#pragma once

#include <string>

// How the master end of a pseudo-terminal is read and written: blocking, for a master that waits with poll() on a
// thread of its own; non-blocking, for one read from an event loop.
enum class TPtyMasterIo {
    Blocking,
    NonBlocking,
};

// A pseudo-terminal pair standing in for a serial line, both ends raw (no echo, no line editing, every byte passed
// unchanged), both descriptors closed across exec so that a program started meanwhile holds neither. The program
// under test opens SlavePath() as its port; the owner drives the master end through MasterFd(). The pair keeps a
// spare descriptor of the slave end, so the line stays up while no program has the port open: a pseudo-terminal
// hangs up when its last slave descriptor closes. Needs nothing but the C library.
class TRawPty {
public:
    // Throws std::system_error naming openpty and the system's reason when no pair can be had.
    explicit TRawPty(TPtyMasterIo master_io);
    ~TRawPty();
    TRawPty(const TRawPty&) = delete;
    TRawPty& operator=(const TRawPty&) = delete;

    // The device path of the slave end, e.g. "/dev/pts/3".
    const std::string& SlavePath() const { return slave_path; }
    // The master end; -1 once closed.
    int MasterFd() const { return master_fd; }

    // Closes the master end: the slave end hangs up, as when a USB adapter is unplugged.
    void CloseMaster();
    // Closes the spare slave descriptor: the line hangs up as soon as the program closes its port.
    void CloseSpareSlave();

private:
    int master_fd = -1;
    int spare_slave_fd = -1;
    std::string slave_path;
};
