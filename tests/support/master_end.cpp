/*
 * Plays a serial master over one descriptor: Open prepares the line, Send writes, and AwaitBytes
 * gathers replies in a buffer that lasts between calls. Waits pump Qt events instead of blocking
 * in read or write, so the descriptor has to be non-blocking.
 */
#include "tests/support/master_end.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/event_pump.h"

TMasterEnd::TMasterEnd(const QString& port_path) : path(port_path.toStdString()) {
    Open();
}

TMasterEnd::~TMasterEnd() {
    Close();
}

void TMasterEnd::Open() {
    Close();
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    // As a master sets up its serial port: raw 8N1 at 57600 baud, whatever the port held before.
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        throw std::system_error(errno, std::generic_category(), "tcgetattr " + path);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B57600) != 0 || ::cfsetospeed(&settings, B57600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        throw std::system_error(errno, std::generic_category(), "tcsetattr " + path);
    }
}

void TMasterEnd::Close() {
    if (fd >= 0) {
        ::close(fd);
        // Lets Close run again harmlessly, as Open and the destructor both call it.
        fd = -1;
    }
    // Unclaimed bytes would otherwise pass for replies after a reopen.
    received.clear();
}

void TMasterEnd::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        // On a full line, pumping lets a module on this thread read and make room; retrying
        // without it could spin forever.
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            PumpFor(1);
            continue;
        }
        if (written < 0) {
            throw std::system_error(errno, std::generic_category(), "write " + path);
        }
        done += static_cast<std::size_t>(written);
    }
}

std::string TMasterEnd::AwaitBytes(std::size_t count, int timeout_msecs) {
    PumpUntil(
        [this, count] {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
            }
            return received.size() >= count;
        },
        timeout_msecs);
    // Surplus stays for the next call: with 10 bytes received and count 8, 2 remain. After a
    // time-out this gives the fewer bytes there are.
    std::string bytes = received.substr(0, count);
    received.erase(0, bytes.size());
    return bytes;
}
