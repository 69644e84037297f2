/*
 * Claims the current settings profile by locking a file named after it. Take makes the folder and
 * tries the lock once; on success the QLockFile moves into the member, which holds it until the
 * object is destroyed, and on failure a text for the user is returned. The path and the wording
 * both follow TSettingsStore::ApplicationName, so the profile has to be chosen before Take.
 */
#include "platform/desktop/profile_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include "base/message_language.h"
#include "platform/desktop/settings_store.h"

namespace {

const char* const kOrganisation = "Orlanvik";

// Cuts at the first dash, because a profile name may contain dashes itself:
// "Simulator_Talven-bench-2" gives "bench-2".
QString ProfileWords() {
    const QString application = TSettingsStore::ApplicationName();
    const qsizetype dash = application.indexOf(QLatin1Char('-'));
    return dash < 0 ? InMessageLanguage(QStringLiteral("The default profile"), QStringLiteral("Профиль по умолчанию"))
                    : InMessageLanguage(QStringLiteral("The profile \"%1\""), QStringLiteral("Профиль «%1»"))
                          .arg(application.mid(dash + 1));
}

} // namespace

// Constructor and destructor are defined here because the unique_ptr needs the complete QLockFile,
// which the header only declares.
TProfileLock::TProfileLock() = default;

TProfileLock::~TProfileLock() = default;

// Not "<settings file>.lock": QSettings takes that one itself around every write of the file.
QString TProfileLock::FilePath() {
#ifdef Q_OS_WIN
    // The settings live in the registry there: the lock goes into the user's configuration folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                           QLatin1String(kOrganisation);
#else
    // Made only to learn where the settings file lies; nothing is read from it or written to it.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                             TSettingsStore::ApplicationName());
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
#endif
    return folder + QLatin1Char('/') + TSettingsStore::ApplicationName() + QStringLiteral(".running.lock");
}

std::optional<QString> TProfileLock::Take() {
    // A repeated call succeeds at once; a second QLockFile would find the file held by this very
    // object.
    if (lock) {
        return std::nullopt;
    }
    const QString path = FilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("Cannot make the folder of the lock file %1.").arg(QDir::toNativeSeparators(path));
    }
    auto candidate = std::make_unique<QLockFile>(path);
    // A lock is stale only when the program that holds it has ended, however long it has been running.
    candidate->setStaleLockTime(0);
    // Zero means no waiting: a held lock is refused immediately.
    if (candidate->tryLock(0)) {
        lock = std::move(candidate);
        return std::nullopt;
    }
    // Only this error means that another holder exists; others, such as missing permission, get
    // the last message.
    if (candidate->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        // The holder's details may be unreadable; the text then names the lock file instead.
        if (candidate->getLockInfo(&pid, &host, &application)) {
            return InMessageLanguage(QStringLiteral("%1 is in use by another program (PID %2, %3); give each "
                                                    "program a profile of its own with --profile NAME."),
                                     QStringLiteral("%1 занят другой программой (PID %2, %3); дайте каждой программе "
                                                    "свой профиль: --profile ИМЯ."))
                .arg(ProfileWords(), QString::number(pid), application.isEmpty() ? host : application);
        }
        return InMessageLanguage(QStringLiteral("%1 is in use by another program (lock file %2)."),
                                 QStringLiteral("%1 занят другой программой (файл блокировки %2)."))
            .arg(ProfileWords(), QDir::toNativeSeparators(path));
    }
    return QStringLiteral("Cannot make the lock file %1 of the profile.").arg(QDir::toNativeSeparators(path));
}
