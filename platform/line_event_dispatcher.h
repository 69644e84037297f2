#pragma once

#include <functional>

class QAbstractEventDispatcher;

// The event dispatcher for a thread that serves a serial line and little else (a module's own thread): on Linux one
// poll() on the thread's descriptors and an eventfd that other threads write to wake it, the timers' nearest
// deadline as the poll's time-out, and nothing else on the way from a wake-up to the handler. Timers, socket
// notifiers, posted events and queued calls behave as under Qt's own dispatchers. Null where there is no such
// dispatcher (Qt's own then serves the thread). Install it with QThread::setEventDispatcher before the thread
// starts; the thread owns it.
QAbstractEventDispatcher* MakeLineEventDispatcher();

// Has the calling thread's line dispatcher call the handler straight from its wake-up whenever the descriptor is
// readable (or hung up), with no event on the way. False when the thread runs another dispatcher: the caller then
// watches the descriptor with a QSocketNotifier. The handler must not outlive the watch.
bool WatchReadable(int fd, std::function<void()> handler);
// Ends a watch WatchReadable set up on the calling thread; harmless when there is none.
void UnwatchReadable(int fd);
