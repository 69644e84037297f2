#pragma once

#include <QStringList>

// The serial ports the system lists, in the system's order, duplicates kept. Elsewhere than on Windows
// the device paths in SIMULATOR_TALVEN_PORTS (separated by ":") follow them, for pseudo-terminals and
// virtual port pairs that the system does not list.
QStringList SystemPortNames();
