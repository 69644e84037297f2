#include "platform/system_ports.h"

#ifdef Q_OS_WIN
#include <QSettings>

QStringList SystemPortNames() {
    // The system's table of serial devices: each value's data is a port name such as COM3.
    QSettings table(QStringLiteral("HKEY_LOCAL_MACHINE\\Hardware\\DeviceMap\\SerialComm"), QSettings::NativeFormat);
    QStringList names;
    for (const QString& key : table.childKeys()) {
        names << table.value(key).toString();
    }
    return names;
}
#else
#include <QSerialPortInfo>

QStringList SystemPortNames() {
    QStringList names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        names << port.portName();
    }
    const QString extra = qEnvironmentVariable("SIMULATOR_TALVEN_PORTS");
    for (const QString& path : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        names << path;
    }
    return names;
}
#endif
