#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QSerialPort>
#include <QString>

// The line of the link on a port about to be opened: 57600 baud, 8 data bits, no parity, one stop bit, no flow
// control. The simulator's modules and the master program both talk over it.
void SetLinkLine(QSerialPort& port);

// Which errors of a port mean that the device behind it has vanished (a USB adapter unplugged, the far end of a
// pseudo-terminal closed).
enum class THangUpErrors {
    // A failing read or a lost resource; a failed write is the writer's own business (it reports it itself).
    ReadOrResource,
    // Those, and a write the port failed in the background.
    ReadWriteOrResource,
};

// Notices that the device of an open port has vanished. Such a tty fails every read, and Qt reports that again at
// every turn of the event loop: the watch takes the first report and, once control is back in the event loop (not
// inside the port's own notification), calls the handler once with the port's words for the failure. The port is
// still open when the handler runs; closing it is the handler's business. A watch reports only while armed: from
// Arm() (once the port is open and set up) until the report, or until Disarm(), which also drops a report still
// on its way. Owned by the port it watches, so it lives on the port's thread.
class TPortHangUpWatch final : public QObject {
public:
    TPortHangUpWatch(QSerialPort& watched_port, THangUpErrors hang_up_errors);

    void OnHangUp(std::function<void(const QString& reason)> handler) { hang_up_handler = std::move(handler); }
    void Arm();
    void Disarm();

private:
    void HandleError(QSerialPort::SerialPortError error);

    QSerialPort& port;
    THangUpErrors errors;
    std::function<void(const QString&)> hang_up_handler;
    std::uint64_t arming = 0; // counts armings and disarmings; a report on its way compares it
    bool armed = false;
};
