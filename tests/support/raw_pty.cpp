#include "tests/support/raw_pty.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

TRawPty::TRawPty(TPtyMasterIo master_io) {
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master_fd, &spare_slave_fd, name, &raw, nullptr) != 0) {
        // "openpty: the system's reason", without strerror's buffer shared by every thread.
        throw std::system_error(errno, std::generic_category(), "openpty");
    }
    slave_path = name;
    // The master end has a line discipline of its own: raw too, so the replies reach the master byte for byte.
    termios master_settings{};
    if (::tcgetattr(master_fd, &master_settings) == 0) {
        ::cfmakeraw(&master_settings);
        ::tcsetattr(master_fd, TCSANOW, &master_settings);
    }
    if (master_io == TPtyMasterIo::NonBlocking) {
        ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    }
    ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(spare_slave_fd, F_SETFD, FD_CLOEXEC);
}

TRawPty::~TRawPty() {
    CloseMaster();
    CloseSpareSlave();
}

void TRawPty::CloseMaster() {
    if (master_fd >= 0) {
        ::close(master_fd);
        master_fd = -1;
    }
}

void TRawPty::CloseSpareSlave() {
    if (spare_slave_fd >= 0) {
        ::close(spare_slave_fd);
        spare_slave_fd = -1;
    }
}
