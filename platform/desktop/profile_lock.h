#pragma once

#include <memory>
#include <optional>

#include <QString>

class QLockFile;

// Keeps a second program off the settings profile this one runs on: a lock file beside the profile's settings
// file ("Simulator_Talven.running.lock", "Simulator_Talven-NAME.running.lock"), held until the object is destroyed. Two
// programs on one profile would fight over its ports and overwrite each other's settings. A lock left by a program
// that no longer runs is taken over. Call TSettingsStore::UseProfile first:
//
//     TProfileLock profile_lock;
//     if (const std::optional<QString> refusal = profile_lock.Take()) {
//         // show *refusal and end the program
//     }
class TProfileLock {
public:
    TProfileLock();
    ~TProfileLock();
    TProfileLock(const TProfileLock&) = delete;
    TProfileLock& operator=(const TProfileLock&) = delete;

    // Takes the lock of the current profile. Nothing when it is taken; otherwise why not, in English: "The profile
    // "bench2" is in use by another program (PID 1234, simulator_talven_headless)." or the lock file that cannot be
    // made.
    std::optional<QString> Take();
    // The lock file of the current profile.
    static QString FilePath();

private:
    std::unique_ptr<QLockFile> lock;
};
