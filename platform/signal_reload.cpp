/*
 * Carries SIGHUP out of the signal handler, where only async-signal-safe calls such as write are
 * allowed, into the event loop, where slots may run any code. The socket pair is global because
 * the handler receives no object.
 */
#include "platform/signal_reload.h"

#include <csignal>
#include <stdexcept>

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int reload_pair[2] = {-1, -1};

void WriteReload(int /*signal_number*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(reload_pair[0], &byte, 1);
}

} // namespace

TSignalReload::TSignalReload(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reload_pair) != 0) {
        throw std::runtime_error("cannot make the socket pair for SIGHUP");
    }
    notifier = new QSocketNotifier(reload_pair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TSignalReload::ReadSignal);
    // Installed once the pair exists, as the handler writes to it.
    struct sigaction action {};
    action.sa_handler = WriteReload;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
}

// SIGHUP regains its default action, ending the process, before the descriptors it used are
// closed.
TSignalReload::~TSignalReload() {
    ::signal(SIGHUP, SIG_DFL);
    ::close(reload_pair[0]);
    ::close(reload_pair[1]);
}

void TSignalReload::ReadSignal() {
    char byte = 0;
    if (::read(reload_pair[1], &byte, 1) == 1) {
        emit ReloadRequested();
    }
}
