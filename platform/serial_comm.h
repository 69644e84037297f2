#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <QObject>
#include <QString>

#include "base/byte_string.h"
#include "platform/break_decoder.h"
#include "platform/serial_line.h"

// A serial port that cannot be opened, written or configured; the text names the device.
class TSerialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a port could not be opened, as far as the system tells.
enum class TPortOpenFailure {
    Missing,      // no such device
    InUse,        // another program holds it: a lock file, an exclusive tty (TIOCEXCL) or an flock
    NoPermission, // the user may not read and write the device
    Other,
};

// The text of a port that could not be opened, in the words an operator acts on: "The port /dev/ttyS0 is in use by
// another program (PID 1234).", "The port /dev/ttyUSB7 does not exist.", "No permission to open /dev/ttyS0: add
// the user to the dialout group (sudo usermod -aG dialout $USER) and log in again."; any other failure names the
// device and gives the system's reason. holder_pid is the program a lock file names, when one does.
QString PortOpenErrorText(const QString& device, TPortOpenFailure failure, const QString& reason = QString(),
                          std::optional<qint64> holder_pid = std::nullopt);

// True when two device names open one device: the same name, or on Posix systems two paths to one file (a symlink
// and its target: one st_dev and st_ino) or to one character device (one device number).
bool SameSerialDevice(const QString& first, const QString& second);

// The text of a port refused because another module's port is the same device: "The port /dev/serial0 is the same
// device as module 1 (/dev/ttyAMA0): each module needs a port of its own."
QString SameDeviceErrorText(const QString& device, int other_module, const QString& other_device);

// One serial port at 57600 baud 8N1 without flow control, every byte passed through unchanged in both
// directions, opened exclusively. Received bytes and line breaks are reported on the thread that owns the
// object (a module host owns its port on a thread of its own), bytes received before a break ahead of the break.
class TSerialComm : public QObject {
    Q_OBJECT

public:
    explicit TSerialComm(QObject* parent = nullptr);
    ~TSerialComm() override;

    // The device to open ("COM3", "/dev/ttyUSB0", or a network address such as "tcp:HOST:PORT", line_address.h);
    // refused with TSerialError while the port is open.
    void SetDevice(const QString& device_name);
    QString Device() const { return device; }
    // For a pseudo-terminal the line made itself (a "pty" entry): the path the master opens, while open; else empty.
    QString MasterPath() const;

    // Opens and configures the port. Throws TSerialError naming the device when it cannot be opened (the port
    // stays closed; the text is PortOpenErrorText's) and when the port is already open (nothing changes). On Posix
    // systems the open port also holds an flock, so programs that lock ports that way see it in use, and a port
    // another program holds so is refused as in use.
    void Open();
    // Closes the port and stops event delivery, also of a delivery under way; harmless when the port is closed.
    void Close();
    bool IsOpen() const;
    // Whether bytes can pass now: the port open and, on a network address, its connection standing.
    bool IsConnected() const;

    // The owner's own handlers of received data and of a break, called straight from the read, before the signals
    // RxChar and BreakDetected go out: the reply path of a module pays no signal dispatch. Either may be empty.
    struct TReceiveHandlers {
        std::function<void()> data;
        std::function<void()> line_break;
    };
    void SetReceiveHandlers(TReceiveHandlers handlers) { receive_handlers = std::move(handlers); }

    // All data bytes received so far and not yet read; never waits.
    ByteString ReadText();
    // The same into the given bytes, which are replaced; their buffer and this port's are kept and reused, so that
    // a reader that keeps its bytes allocates nothing per read.
    void ReadInto(ByteString& bytes);
    // Writes all bytes and returns once they are handed to the driver, or after at most 1000 ms. Throws
    // TSerialError naming the device when the write fails. Runs no event loop, so the receive handlers are never
    // re-entered from here.
    void WriteText(const ByteString& data);

signals:
    // At least one received data byte is waiting for ReadText.
    void RxChar();
    // A break condition was detected on the line.
    void BreakDetected();
    // The device vanished (unplugged, far end of a pseudo-terminal closed). The port is already closed when this
    // is emitted, and it is emitted once per opening.
    void ErrorOccurred(const QString& text);
    // A network line, still open, lost its connection or took another master's (the sentence says which); it
    // takes the next connection by itself.
    void LineNotice(const QString& text);

protected:
    // Tests only: handles raw bytes as if just read from the port, with breaks and data FF marked by the driver.
    void DeliverRawForTest(const QByteArray& raw) {
        DeliverRaw(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
    }

private:
    // Hands received bytes on as data and breaks; false when a handler closed or destroyed the port meanwhile.
    bool DeliverRaw(std::string_view raw);
    TSerialLine::THandlers LineHandlers();
    void DropLostDevice();

    // A break: the owner's handler, then the signal.
    void ReportBreak();
    // Data waiting: the owner's handler, then the signal.
    void ReportData();
    // Calls the owner's handler, if any; false when it closed or destroyed the port.
    bool CallOwnHandler(const std::function<void()>& handler);

    std::unique_ptr<TSerialLine> line;
    TReceiveHandlers receive_handlers;
    QString device;
    TBreakDecoder decoder;
    ByteString received;        // decoded data bytes waiting for ReadText
    quint64 session = 0;        // counts openings and closings; stale deliveries and reports compare it
    bool loss_reported = false; // a failing write has already reported the vanished device
    bool network_line = false;  // the line is a network line's (MakeNetworkLine), not a device's
};
