#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// A refused write to the settings store; the text names the store.
class TSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's per-user settings: organisation "Orlanvik", application "Simulator_Talven", in the
// platform's native store (the registry key SOFTWARE\Orlanvik\Simulator_Talven under the current user on
// Windows, $XDG_CONFIG_HOME/Orlanvik/Simulator_Talven.conf elsewhere). A value of another kind than asked
// for reads as missing. A file with lines QSettings cannot parse keeps the values of the lines it can; only a
// store that cannot be read at all reads as empty.
class TSettingsStore {
public:
    // Keeps this process's settings under a profile of their own: application "Simulator_Talven-NAME" (the file
    // Simulator_Talven-NAME.conf beside the default one, or a registry key beside the default key). An empty
    // name is the default store. The name becomes part of a file name, so it may hold only Latin letters, digits,
    // "-" and "_", at most 64 of them; anything else throws TSettingsError and changes nothing.
    static void UseProfile(const QString& name);
    static QString ApplicationName();

    // Opens the store, creating it when it does not exist. False when it can't be opened or created.
    bool OpenOrCreate();
    // Opens the store only when it already exists.
    bool OpenExisting();

    std::optional<QString> ReadString(const QString& name) const;
    std::optional<int> ReadInteger(const QString& name) const;

    // Each write reaches the store before it returns; a refusal throws TSettingsError.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);

    QString Location() const;

private:
    void Open();
    bool Readable() const;
    void Commit(const QString& name);
    bool WriteReachedStore();

    std::unique_ptr<QSettings> settings;
    bool readable = false; // the store could be read when it was opened
};
