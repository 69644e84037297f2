#include "master/master_serial_line.h"

#include "platform/port_names.h"
#include "platform/port_setup.h"

TMasterSerialLine::TMasterSerialLine(const QString& device_entry, QObject* parent)
    : QObject(parent), hang_up_watch(new TPortHangUpWatch(port, THangUpErrors::ReadWriteOrResource)),
      device(QString::fromStdString(PortDeviceName(device_entry.toStdString()))) {
    connect(&port, &QSerialPort::readyRead, this, [this] { NotifyReceived(); });
    // The requests go out from the event loop: a write that fails there is a hang-up too. The port is closed once
    // control is back in the loop, and the loss is reported once.
    hang_up_watch->OnHangUp([this](const QString& reason) {
        port.close();
        port.clearError();
        NotifyLost(reason);
    });
}

void TMasterSerialLine::Open() {
    port.setPortName(device);
    SetLinkLine(port);
    if (!port.open(QIODevice::ReadWrite)) {
        const QString reason = port.errorString();
        port.clearError();
        throw TLineError(QStringLiteral("cannot open %1: %2").arg(device, reason).toStdString());
    }
    port.clearError();
    port.clear(QSerialPort::Input);
    hang_up_watch->Arm();
}

void TMasterSerialLine::Write(const ByteString& bytes) {
    if (port.isOpen()) {
        port.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

void TMasterSerialLine::SetBreak(bool on) {
    if (port.isOpen()) {
        port.setBreakEnabled(on);
    }
}

ByteString TMasterSerialLine::TakeReceived() {
    const QByteArray bytes = port.readAll();
    return ByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
