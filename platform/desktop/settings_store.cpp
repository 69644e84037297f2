#include "platform/desktop/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const kOrganisation = "Orlanvik";
const char* const kApplication = "Simulator_Talven";

std::unique_ptr<QSettings> MakeSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
}

#ifndef Q_OS_WIN
// On a file-backed store the key is the file: creating the key creates an empty file.
bool StoreExists(const QSettings& settings) {
    return QFileInfo::exists(settings.fileName());
}

bool CreateStore(const QSettings& settings) {
    const QFileInfo info(settings.fileName());
    if (info.exists())
        return info.isFile() && info.isReadable();
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile file(info.absoluteFilePath());
    return file.open(QIODevice::WriteOnly);
}
#endif

} // namespace

bool TSettingsStore::OpenOrCreate() {
    settings = MakeSettings();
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
    settings = MakeSettings();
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

std::optional<QString> TSettingsStore::ReadString(const QString& name) const {
    if (!settings || settings->status() != QSettings::NoError || !settings->contains(name))
        return std::nullopt;
    const QVariant value = settings->value(name);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<int> TSettingsStore::ReadInteger(const QString& name) const {
    if (!settings || settings->status() != QSettings::NoError || !settings->contains(name))
        return std::nullopt;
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
    if (!ok)
        return std::nullopt;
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
    if (settings->status() != QSettings::NoError || !settings->isWritable())
        throw TSettingsError(
            QStringLiteral("Не удалось сохранить настройку \"%1\" в %2").arg(name, settings->fileName()).toStdString());
}
