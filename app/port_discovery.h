#pragma once

class QComboBox;

// Replaces the entries of a module's port list by the system's ports; afterwards none is selected.
void LoadPortList(QComboBox& ComboPort);
