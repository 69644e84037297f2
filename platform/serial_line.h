#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QString>

class QObject;

// The device under a serial port: opening it exclusively at the link's settings (57600 baud 8N1, no flow control,
// every byte passed through), raw bytes in and out, and noticing that it vanished. On Posix systems the received
// bytes come as the terminal driver gives them, a break marked in the data (FF 00 00, a data byte FF as FF FF).
// On Windows the bytes come as they are, a break apart from them. Everything runs on the thread of the owner the
// line was made for. A pseudo-terminal entry ("pty", "pty:PATH") opens a pair the line makes itself on Posix systems
// (TOwnPty); the Windows line and the QSerialPort form refuse it. A network address ("tcp:HOST:PORT",
// "listen:[HOST:]PORT", "rfc2217:HOST:PORT", line_address.h) opens a line of its own kind (MakeNetworkLine), whose
// bytes carry no driver marking.
class TSerialLine {
public:
    struct THandlers {
        // Bytes just read. Returns false when the port was closed or destroyed meanwhile: the line then reads no
        // more and touches nothing of its own.
        std::function<bool(std::string_view raw)> received;
        // A break that the driver reports apart from the data (Windows).
        std::function<void()> break_seen;
        // The device vanished: the system's words for it. Once per opening, the line still open.
        std::function<void(const QString& reason)> lost;
        // Of a network line, which stays open through it: its connection dropped, or another master's replaced
        // it; the sentence says which and names the line. The line takes the next connection itself.
        std::function<void(const QString& sentence)> notice;
    };

    virtual ~TSerialLine() = default;

    // Opens and sets up the device; throws TSerialError with PortOpenErrorText's words, the line staying closed.
    virtual void Open(const QString& device) = 0;
    // Closes the device and drops output still waiting; harmless when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Whether bytes can pass now: a device while it is open; a network line while its connection stands.
    virtual bool IsConnected() const { return IsOpen(); }
    // Whether the received bytes are data only, with no break or FF marked in them by a terminal driver (a socket).
    virtual bool BytesArePlain() const { return false; }
    // Hands the bytes to the driver, waiting at most the given time for room; what does not fit by then goes out
    // later in the background, ahead of anything written after it. The system's words when the write fails.
    virtual std::optional<QString> Write(std::string_view data, int wait_msecs) = 0;
    // Of a line the bench made itself (a pseudo-terminal entry, TPtyEntry): what the master opens at the far end,
    // the link when one was asked for, else the terminal device; of a listening network line the address it
    // listens on ("127.0.0.1:40123", the port the system picked for "listen:0"). Empty for a device, a line that
    // connects, and while closed.
    virtual QString MasterPath() const { return {}; }
};

// The line of this system: the descriptor itself on Posix systems (QSerialPort when the build asks for it with
// TALVEN_QT_SERIAL_LINE), the port's handle with overlapped calls on Windows (serial_line_win.h).
std::unique_ptr<TSerialLine> MakeSerialLine(QObject& owner, TSerialLine::THandlers handlers);

// The line of a network address (line_address.h) on sockets of this system; on Windows a line whose opening refuses
// every address.
std::unique_ptr<TSerialLine> MakeNetworkLine(QObject& owner, TSerialLine::THandlers handlers);
