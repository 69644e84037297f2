#include "platform/system_ports.h"

#ifdef Q_OS_WIN
#include <array>

#include <windows.h>

QStringList SystemPortNames() {
    // The system's table of serial devices: each value's data is a port name such as COM3. The values are named
    // after their devices ("\Device\Serial0"), names that QSettings would take for paths of subkeys, hence the
    // registry's own calls.
    HKEY table = nullptr;
    QStringList names;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &table) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        std::array<wchar_t, 256> value_name{};
        std::array<wchar_t, 256> data{};
        auto name_size = static_cast<DWORD>(value_name.size());
        auto data_bytes = static_cast<DWORD>(sizeof(data) - sizeof(wchar_t)); // room for a terminating zero
        DWORD type = 0;
        const LSTATUS status = ::RegEnumValueW(table, index, value_name.data(), &name_size, nullptr, &type,
                                               reinterpret_cast<BYTE*>(data.data()), &data_bytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS && type == REG_SZ) {
            names << QString::fromWCharArray(data.data()).trimmed();
        }
    }
    ::RegCloseKey(table);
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
