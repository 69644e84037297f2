/*
 * Moves the bench's settings between a TBenchSettings and a settings store, one fixed name per
 * value. Both readers share ReadOpenStore and differ only in how they open the store; if opening
 * fails they return a struct with every value empty. Saving goes value by value and skips what is
 * empty, so an absent value leaves the stored one as it was.
 */
#include "station/bench_settings.h"

#include "platform/desktop/settings_store.h"

namespace {

// Reading and saving share these names, so renaming one leaves the value stored under the old name
// unread.
const QString kPort1 = QStringLiteral("Port_1");
const QString kPort2 = QStringLiteral("Port_2");
const QString kAddress1 = QStringLiteral("Address_1");
const QString kAddress2 = QStringLiteral("Address_2");
const QString kMethod = QStringLiteral("Method");

void SavePort(TSettingsStore& store, const QString& name, const std::optional<QString>& port) {
    if (port && !port->isEmpty()) {
        store.WriteString(name, *port);
    }
}

void SaveInteger(TSettingsStore& store, const QString& name, const std::optional<int>& value) {
    if (value) {
        store.WriteInteger(name, *value);
    }
}

TBenchSettings ReadOpenStore(const TSettingsStore& store) {
    TBenchSettings settings;
    settings.port_1 = store.ReadString(kPort1);
    settings.port_2 = store.ReadString(kPort2);
    settings.address_1 = store.ReadInteger(kAddress1);
    settings.address_2 = store.ReadInteger(kAddress2);
    // A stored 2 is present but fails the range test, so method stays empty, just as when nothing
    // is stored.
    if (const auto method = store.ReadInteger(kMethod); method && (*method == 0 || *method == 1)) {
        settings.method = method;
    }
    return settings;
}

} // namespace

TBenchSettings LoadBenchSettings() {
    TSettingsStore store;
    return store.OpenOrCreate() ? ReadOpenStore(store) : TBenchSettings{};
}

TBenchSettings ReadBenchSettings() {
    TSettingsStore store;
    return store.OpenExisting() ? ReadOpenStore(store) : TBenchSettings{};
}

void SaveBenchSettings(const TBenchSettings& settings) {
    TSettingsStore store;
    if (!store.OpenExisting()) {
        return;
    }
    SavePort(store, kPort1, settings.port_1);
    SavePort(store, kPort2, settings.port_2);
    SaveInteger(store, kAddress1, settings.address_1);
    SaveInteger(store, kAddress2, settings.address_2);
    SaveInteger(store, kMethod, settings.method);
}
