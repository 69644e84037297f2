#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <QObject>

class QTimer;

// What a program run as a system service tells its service manager (systemd): that it is ready, reloading or
// stopping, and that its event loop still runs (the watchdog); and how its lines reach the journal with a priority.
// Built on libsystemd where the build has it (TALVEN_HAVE_SYSTEMD); elsewhere every call does nothing, and a
// program works as it would when started by hand.

// Sends a state ("READY=1", "RELOADING=1", "STOPPING=1", "STATUS=...", lines separated by '\n') to the service
// manager named by NOTIFY_SOCKET. False when no service manager listens, as when the program runs by hand.
bool NotifyServiceManager(const std::string& state);

// The interval the service manager expects a watchdog ping within (WATCHDOG_USEC, for this process when
// WATCHDOG_PID is set); none when it expects none.
std::optional<std::chrono::microseconds> ServiceWatchdogInterval();

// Pings the service manager's watchdog ("WATCHDOG=1") from the event loop of the thread that made it, every half
// of the interval: an event loop that hangs stops the pings, and the service manager restarts the program.
class TServiceWatchdog : public QObject {
    Q_OBJECT

public:
    explicit TServiceWatchdog(QObject* parent = nullptr);

    // Starts the pings when the service manager expects them; false (and nothing runs) when it does not.
    bool Start();
    bool Active() const;

private:
    QTimer* timer;
};

// The priorities of the journal (syslog's levels).
enum class TLogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// True when the stream is connected to the journal: JOURNAL_STREAM names the device and inode of the stream's file
// descriptor, as systemd sets it for a service whose output goes to the journal.
bool StreamGoesToJournal(std::FILE* stream);

// The prefix that gives a line its priority in the journal ("<3>" for an error); empty when the stream does not go
// to the journal, so that a program started by hand prints its lines unchanged.
std::string JournalPrefix(std::FILE* stream, TLogPriority priority);
