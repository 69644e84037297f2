#pragma once

class QComboBox;
class QString;

// Adds an entry to a module's port list; the entry's tooltip is the full path of the device it opens, which the
// narrow list cuts short.
void AddPortEntry(QComboBox& ComboPort, const QString& entry);

// Replaces the entries of a module's port list by the system's ports; afterwards none is selected.
void LoadPortList(QComboBox& ComboPort);
