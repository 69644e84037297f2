/*
 * Sets the link's line parameters and turns a port's error signal into a single queued report. An
 * error passes through HandleError's filter to a lambda queued on the event loop, which calls the
 * handler only if the arming count has not moved meanwhile.
 */
#include "platform/port_setup.h"

void SetLinkLine(QSerialPort& port) {
    port.setBaudRate(QSerialPort::Baud57600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

TPortHangUpWatch::TPortHangUpWatch(QSerialPort& watched_port, THangUpErrors hang_up_errors)
    : QObject(&watched_port), port(watched_port), errors(hang_up_errors) {
    connect(&port, &QSerialPort::errorOccurred, this, &TPortHangUpWatch::HandleError);
}

void TPortHangUpWatch::Arm() {
    ++arming;
    armed = true;
}

void TPortHangUpWatch::Disarm() {
    ++arming;
    armed = false;
}

void TPortHangUpWatch::HandleError(QSerialPort::SerialPortError error) {
    const bool hang_up = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                         (errors == THangUpErrors::ReadWriteOrResource && error == QSerialPort::WriteError);
    if (!hang_up || !armed || !port.isOpen()) {
        return;
    }
    // Disarmed until the next opening: the repeats of this failure are not reported again.
    armed = false;
    // The flag is already down, so only the count can tell a stale report: queued at 3, it is
    // dropped once Disarm() makes it 4, even if Arm() follows.
    const std::uint64_t reported_arming = arming;
    // Copied now, since the port's error text may change before the queued call runs.
    const QString reason = port.errorString();
    QMetaObject::invokeMethod(
        this,
        [this, reported_arming, reason] {
            if (arming == reported_arming && hang_up_handler) {
                hang_up_handler(reason);
            }
        },
        Qt::QueuedConnection);
}
