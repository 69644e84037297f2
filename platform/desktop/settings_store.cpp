#include "platform/desktop/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const char* const kOrganisation = "Orlanvik";
const char* const kApplication = "Simulator_Talven";

QString& ProfileName() {
    static QString name;
    return name;
}

std::unique_ptr<QSettings> MakeSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                       TSettingsStore::ApplicationName());
}

#ifndef Q_OS_WIN
// On a file-backed store the key is the file: creating the key creates an empty file.
bool StoreExists(const QSettings& settings) {
    return QFileInfo::exists(settings.fileName());
}

bool CreateStore(const QSettings& settings) {
    const QFileInfo info(settings.fileName());
    if (info.exists()) {
        return info.isFile() && info.isReadable();
    }
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    QFile file(info.absoluteFilePath());
    return file.open(QIODevice::WriteOnly);
}
#endif

} // namespace

void TSettingsStore::UseProfile(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9_-]{0,64}\\z"));
    if (!allowed.match(name).hasMatch()) {
        throw TSettingsError(QStringLiteral("Имя профиля \"%1\" недопустимо: только латинские буквы, цифры, \"-\" и "
                                            "\"_\", не более 64")
                                 .arg(name)
                                 .toStdString());
    }
    ProfileName() = name;
}

QString TSettingsStore::ApplicationName() {
    const QString application = QString::fromLatin1(kApplication);
    return ProfileName().isEmpty() ? application : application + QLatin1Char('-') + ProfileName();
}

bool TSettingsStore::OpenOrCreate() {
    Open();
#ifdef Q_OS_WIN
    return settings->isWritable();
#else
    if (!CreateStore(*settings)) {
        settings.reset();
        return false;
    }
    return true;
#endif
}

bool TSettingsStore::OpenExisting() {
    Open();
#ifdef Q_OS_WIN
    return true;
#else
    if (!StoreExists(*settings)) {
        settings.reset();
        return false;
    }
    return true;
#endif
}

// QSettings reads the store as the object is made. An access error then means that it read nothing; a format
// error only that it skipped the lines it could not parse, and it may meet one later, when it first parses a
// section.
void TSettingsStore::Open() {
    settings = MakeSettings();
    readable = settings->status() != QSettings::AccessError;
}

bool TSettingsStore::Readable() const {
    return settings && readable;
}

std::optional<QString> TSettingsStore::ReadString(const QString& name) const {
    if (!Readable() || !settings->contains(name)) {
        return std::nullopt;
    }
    const QVariant value = settings->value(name);
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<int> TSettingsStore::ReadInteger(const QString& name) const {
    if (!Readable() || !settings->contains(name)) {
        return std::nullopt;
    }
    const QVariant value = settings->value(name);
    bool ok = false;
    int number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // A registry DWORD holds 32 bits; read it as the signed value it was written from.
        number = static_cast<int>(value.toLongLong(&ok));
        break;
    case QMetaType::QString:
        // A text store keeps numbers as text: only a whole decimal number counts.
        number = value.toString().toInt(&ok, 10);
        break;
    default:
        break;
    }
    if (!ok) {
        return std::nullopt;
    }
    return number;
}

void TSettingsStore::WriteString(const QString& name, const QString& value) {
    settings->setValue(name, value);
    Commit(name);
}

void TSettingsStore::WriteInteger(const QString& name, int value) {
    settings->setValue(name, value);
    Commit(name);
}

QString TSettingsStore::Location() const {
    return settings ? settings->fileName() : QString();
}

void TSettingsStore::Commit(const QString& name) {
    settings->sync();
    if (!WriteReachedStore()) {
        throw TSettingsError(
            QStringLiteral("Не удалось сохранить настройку \"%1\" в %2").arg(name, settings->fileName()).toStdString());
    }
}

// QSettings keeps only the first error it meets, so an error in the status may be older than this write: a format
// error in the file it read, or an earlier refused write. A fresh view of the store tells: made while this one
// lives, it shares its unsaved changes, and its sync writes them. It finds no error when the write went through,
// as the file is then one QSettings wrote itself, and is refused again when the write was refused.
bool TSettingsStore::WriteReachedStore() {
    if (settings->status() != QSettings::NoError) {
        std::unique_ptr<QSettings> fresh = MakeSettings();
        fresh->sync();
        fresh->allKeys(); // parses every section, so that a line left unparsable shows in the status
        settings = std::move(fresh);
    }
    return settings->status() == QSettings::NoError && settings->isWritable();
}
