#include "master/serial_line.h"

#include <QTimer>

#include "platform/port_names.h"

TSerialLine::TSerialLine(const QString& device_entry, QObject* parent)
    : QObject(parent), device(QString::fromStdString(PortDeviceName(device_entry.toStdString()))) {
    connect(&port, &QSerialPort::readyRead, this, [this] { NotifyReceived(); });
    connect(&port, &QSerialPort::errorOccurred, this, &TSerialLine::HandleError);
}

void TSerialLine::Open() {
    port.setPortName(device);
    port.setBaudRate(QSerialPort::Baud57600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        const QString reason = port.errorString();
        port.clearError();
        throw TLineError(QStringLiteral("cannot open %1: %2").arg(device, reason).toStdString());
    }
    port.clearError();
    port.clear(QSerialPort::Input);
}

void TSerialLine::Write(const ByteString& bytes) {
    if (port.isOpen()) {
        port.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

void TSerialLine::SetBreak(bool on) {
    if (port.isOpen()) {
        port.setBreakEnabled(on);
    }
}

ByteString TSerialLine::TakeReceived() {
    const QByteArray bytes = port.readAll();
    return ByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TSerialLine::HandleError(QSerialPort::SerialPortError error) {
    // A tty that has hung up (adapter unplugged, far end of a pseudo-terminal closed) fails every read, and Qt
    // reports that again at every turn of the event loop: the port is closed once control is back in the loop,
    // and the loss is reported once.
    const bool gone =
        error == QSerialPort::ResourceError || error == QSerialPort::ReadError || error == QSerialPort::WriteError;
    if (!gone || lost_reported || !port.isOpen()) {
        return;
    }
    lost_reported = true;
    const QString reason = port.errorString();
    QTimer::singleShot(0, this, [this, reason] {
        port.close();
        port.clearError();
        NotifyLost(reason);
    });
}
