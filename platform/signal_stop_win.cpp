#include "platform/signal_stop.h"

#include <csignal>
#include <mutex>

#include <QMetaObject>

#include <windows.h>

namespace {

// The object that takes the console's stop events; one at a time. The lock keeps it alive while a stop is handed
// to it.
std::mutex receiver_lock;
TSignalStop* receiver = nullptr;
// Set once the receiver is gone, so that a console that closes waits for the program's own end.
HANDLE finished = nullptr;
// Windows ends a program this long after its console closed at the latest; the handler gives up a little before.
constexpr DWORD kCloseWaitMsecs = 4500;

// Runs on a thread the system makes for it: hands the stop to the receiver's thread, as a signal number the
// programs already know (Ctrl+C and Ctrl+Break as SIGINT, a closed console, a log-off or a shut-down as SIGTERM).
BOOL WINAPI HandleConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    const int signal_number = interrupt ? SIGINT : SIGTERM;
    {
        const std::lock_guard lock(receiver_lock);
        TSignalStop* target = receiver;
        if (target == nullptr) {
            return FALSE;
        }
        QMetaObject::invokeMethod(
            target, [target, signal_number] { emit target->StopRequested(signal_number); }, Qt::QueuedConnection);
    }
    if (!interrupt) {
        // The system ends the program as soon as this returns: it waits for the program to stop by itself.
        ::WaitForSingleObject(finished, kCloseWaitMsecs);
    }
    return TRUE;
}

} // namespace

TSignalStop::TSignalStop(QObject* parent) : QObject(parent) {
    if (finished == nullptr) {
        finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ::ResetEvent(finished);
    const std::lock_guard lock(receiver_lock);
    receiver = this;
    ::SetConsoleCtrlHandler(HandleConsoleEvent, TRUE);
}

TSignalStop::~TSignalStop() {
    ::SetConsoleCtrlHandler(HandleConsoleEvent, FALSE);
    {
        const std::lock_guard lock(receiver_lock);
        receiver = nullptr;
    }
    ::SetEvent(finished);
}

void TSignalStop::ReadSignal() {}
