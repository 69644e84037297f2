#include "app/port_discovery.h"

#include <QComboBox>

#include "platform/system_ports.h"

void LoadPortList(QComboBox& ComboPort) {
    ComboPort.clear();
    ComboPort.addItems(SystemPortNames());
    ComboPort.setCurrentIndex(-1);
}
