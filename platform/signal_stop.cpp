/*
 * Carries SIGINT and SIGTERM from a signal handler into the event loop: the handler writes the
 * number to one end of a socket pair, and a notifier on the other end has it read and emitted.
 */
#include "platform/signal_stop.h"

#include <csignal>
#include <stdexcept>

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// File-wide because a signal handler gets no context pointer; end 0 is written, end 1 read.
int signal_pair[2] = {-1, -1};

void WriteSignal(int signal_number) {
    const auto byte = static_cast<char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pair[0], &byte, 1);
}

} // namespace

TSignalStop::TSignalStop(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pair) != 0) {
        throw std::runtime_error("cannot make the socket pair for SIGINT and SIGTERM");
    }
    notifier = new QSocketNotifier(signal_pair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TSignalStop::ReadSignal);
    // The handlers go in last, so that no signal finds the descriptors still at -1.
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

TSignalStop::~TSignalStop() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(signal_pair[0]);
    ::close(signal_pair[1]);
}

void TSignalStop::ReadSignal() {
    char byte = 0;
    if (::read(signal_pair[1], &byte, 1) == 1) {
        emit StopRequested(static_cast<unsigned char>(byte));
    }
}
