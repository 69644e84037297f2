#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "platform/port_names.h"

// A pseudo-terminal pair the bench makes for a module whose port entry asks for one (TPtyEntry), on Posix systems.
// Its controlling side is the module's line, read and written as a serial device is; the other end, a terminal
// device such as /dev/pts/3, is the master's: raw at 57600 baud 8N1 when made (no echo, every byte passed), its
// settings the master's own from then on, readable and writable by the user who started the bench alone (0600),
// or by the group dialout too when the program runs as that group (0660). The pair holds a descriptor of the
// master's end that is never read, so that the controlling side sees no hang-up while the master has its end
// closed: a master may close it and open it again as often as it likes, and whatever the module writes goes to
// whoever reads that end.
class TOwnPty {
public:
    // Makes the pair and, for "pty:PATH", the symbolic link PATH to the master's end; the controlling side's
    // descriptor (non-blocking, closed across exec) goes to line_fd, and the caller closes it. Throws TSerialError
    // naming the entry, or PATH when the link cannot be made: also when PATH exists and is not a link an earlier
    // bench left (a link to a terminal device under /dev/pts/, gone or not, which is replaced). Nothing is left
    // behind then.
    static std::unique_ptr<TOwnPty> Make(const QString& entry, const TPtyEntry& pty, int& line_fd);
    // Closes the held end and removes the link, unless another program has put something else there meanwhile.
    ~TOwnPty();
    TOwnPty(const TOwnPty&) = delete;
    TOwnPty& operator=(const TOwnPty&) = delete;

    // What the master opens: the link when one was asked for (as an absolute path), else the terminal device.
    QString MasterPath() const { return link.isEmpty() ? device : link; }

private:
    TOwnPty(int held_end, QString device_path, QString link_path);

    int held_fd;
    QString device; // the master's end, "/dev/pts/3"
    QString link;   // absolute; empty without one
};
