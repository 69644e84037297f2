#include "app/window_settings.h"

#include <QComboBox>
#include <QFileInfo>
#include <QSpinBox>
#include <QTabWidget>

#include "app/form_simulator.h"
#include "app/panel/frame_simulator.h"
#include "platform/desktop/settings_store.h"

namespace {

// Selects the first entry equal to the saved port, letter case ignored; none when no entry is equal.
// A saved device path that the system does not list but that exists (a pseudo-terminal, a symlink)
// is added to the list and selected.
void SelectSavedPort(QComboBox& combo, const QString& saved) {
    for (int k = 0; k < combo.count(); ++k) {
        if (combo.itemText(k).compare(saved, Qt::CaseInsensitive) == 0) {
            combo.setCurrentIndex(k);
            return;
        }
    }
#ifndef Q_OS_WIN
    if (saved.startsWith(QLatin1Char('/')) && QFileInfo::exists(saved)) {
        combo.addItem(saved);
        combo.setCurrentIndex(combo.count() - 1);
        return;
    }
#endif
    combo.setCurrentIndex(-1);
}

void RestorePort(const TSettingsStore& store, const QString& name, TFrame_Simulator& module) {
    if (const auto port = store.ReadString(name))
        SelectSavedPort(*module.ComboPort, *port);
}

void RestoreAddress(const TSettingsStore& store, const QString& name, TFrame_Simulator& module) {
    if (const auto address = store.ReadInteger(name))
        module.SpinAddress->setValue(*address); // the spin box clamps it to its range
}

// The port is remembered whenever one is chosen or typed, the first entry of the list included.
void SavePort(TSettingsStore& store, const QString& name, const TFrame_Simulator& module) {
    const QString port = module.ComboPort->currentText();
    if (!port.isEmpty())
        store.WriteString(name, port);
}

} // namespace

void RestoreSettings(TFormSimulator& form) {
    TSettingsStore store;
    if (!store.OpenOrCreate())
        return;
    RestorePort(store, QStringLiteral("Port_1"), *form.Frame_Simulator_1);
    RestorePort(store, QStringLiteral("Port_2"), *form.Frame_Simulator_2);
    RestoreAddress(store, QStringLiteral("Address_1"), *form.Frame_Simulator_1);
    RestoreAddress(store, QStringLiteral("Address_2"), *form.Frame_Simulator_2);
    if (const auto method = store.ReadInteger(QStringLiteral("Method")); method && (*method == 0 || *method == 1))
        form.PageParam->setCurrentIndex(*method);
}

void SaveSettings(TFormSimulator& form) {
    TSettingsStore store;
    if (!store.OpenExisting())
        return;
    SavePort(store, QStringLiteral("Port_1"), *form.Frame_Simulator_1);
    SavePort(store, QStringLiteral("Port_2"), *form.Frame_Simulator_2);
    store.WriteInteger(QStringLiteral("Address_1"), form.Frame_Simulator_1->SpinAddress->value());
    store.WriteInteger(QStringLiteral("Address_2"), form.Frame_Simulator_2->SpinAddress->value());
    store.WriteInteger(QStringLiteral("Method"), form.PageParam->currentIndex());
}
