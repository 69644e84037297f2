#pragma once

#include <optional>

#include <QString>

#include <termios.h>

// What both forms of the serial line need on Posix systems.

// The system's sentence for an error number, the one strerror gives, without strerror's buffer shared by every
// thread: ports are set up on the module hosts' threads.
QString SystemErrorText(int error);

// Lets the driver mark a break in the data as FF 00 00 (and a data byte FF as FF FF) instead of dropping it or
// raising a signal, with no parity checking and all 8 bits kept.
void MarkBreaksInData(termios& settings);

// The PID a UUCP lock file of the device names ("LCK..ttyS0" in one of the usual lock folders), when that program
// still runs. A lock file holds the PID as text (as QLockFile and the UUCP convention write it) or, in the old
// binary form, as four bytes.
std::optional<qint64> LockHolder(const QString& device);

// Where this program puts its own lock file of the device: the first usual lock folder that holds one already or
// may be written, as QSerialPort chooses; empty when there is none.
QString LockFilePath(const QString& device);
