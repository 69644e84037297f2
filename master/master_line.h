#pragma once

#include <functional>
#include <stdexcept>

#include <QString>

#include "base/byte_string.h"

// A port that cannot be opened; the text names the device and the reason.
class TLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The master's end of one serial line, as the poller needs it. A serial port in the program; a recording fake in
// tests, which can see the break that a pseudo-terminal would not carry.
class IMasterLine {
public:
    virtual ~IMasterLine() = default;

    // The device, for messages.
    virtual QString Name() const = 0;
    // Throws TLineError when the port cannot be opened.
    virtual void Open() = 0;
    // Queues the bytes for sending; they go out from the event loop.
    virtual void Write(const ByteString& bytes) = 0;
    // Holds the line in the break condition, or releases it.
    virtual void SetBreak(bool on) = 0;
    // Every byte received and not yet taken.
    virtual ByteString TakeReceived() = 0;

    // Called from the event loop when bytes have arrived, and once when the device has vanished (the line is
    // then closed).
    void OnReceived(std::function<void()> handler) { received = std::move(handler); }
    void OnLost(std::function<void(const QString& reason)> handler) { lost = std::move(handler); }

protected:
    void NotifyReceived() {
        if (received) {
            received();
        }
    }
    void NotifyLost(const QString& reason) {
        if (lost) {
            lost(reason);
        }
    }

private:
    std::function<void()> received;
    std::function<void(const QString&)> lost;
};
