/*
 * Rebuilds a combo box from the port names the system reports, one entry at a time.
 */
#include "app/port_discovery.h"

#include <QComboBox>

#include "platform/port_names.h"
#include "platform/system_ports.h"

void AddPortEntry(QComboBox& ComboPort, const QString& entry) {
    ComboPort.addItem(entry);
    // The entry just added is the last, so its index is count() - 1.
    ComboPort.setItemData(ComboPort.count() - 1, QString::fromStdString(PortDeviceName(entry.toStdString())),
                          Qt::ToolTipRole);
}

void LoadPortList(QComboBox& ComboPort) {
    ComboPort.clear();
    for (const QString& entry : SystemPortNames()) {
        AddPortEntry(ComboPort, entry);
    }
    ComboPort.setCurrentIndex(-1);
}
