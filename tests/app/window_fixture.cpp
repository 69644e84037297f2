/*
 * Gives window tests an empty settings store and a way to build, close and read the window. SetUp
 * clears the store and the extra ports and sends error texts into errors; a test then writes its
 * settings or ports, calls Open, and after Close can read back what was saved.
 */
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>

#include "platform/error_guard.h"

void TWindowTest::SetUp() {
    RemoveSettings();
    SetExtraPorts({});
    SetErrorSink([this](QObject*, const QString& text) { errors << text; });
}

void TWindowTest::TearDown() {
    // The window goes first: its destruction saves the settings, so the removal has to follow, and
    // the sink is still in place for errors raised on closing.
    form.reset();
    SetErrorSink({});
    RemoveSettings();
}

QString TWindowTest::SettingsFile() {
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Orlanvik/Simulator_Talven.conf"));
}

void TWindowTest::WriteSettings(const std::map<QString, QVariant>& values) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orlanvik"),
                       QStringLiteral("Simulator_Talven"));
    settings.clear();
    for (const auto& [name, value] : values) {
        settings.setValue(name, value);
    }
    settings.sync();
}

std::map<QString, QString> TWindowTest::ReadSettingsFile() {
#ifdef Q_OS_WIN
    // Windows keeps the store in the registry (the user's Software\Orlanvik\Simulator_Talven), not in a file.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orlanvik"),
                       QStringLiteral("Simulator_Talven"));
#else
    QSettings settings(SettingsFile(), QSettings::IniFormat);
#endif
    std::map<QString, QString> values;
    for (const QString& key : settings.allKeys()) {
        values[key] = settings.value(key).toString();
    }
    return values;
}

void TWindowTest::RemoveSettings() {
#ifdef Q_OS_WIN
    QSettings registry(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orlanvik"),
                       QStringLiteral("Simulator_Talven"));
    registry.clear();
    registry.sync();
#endif
    const QString path = SettingsFile();
    // A folder may stand where the file belongs, and QFile::remove does not delete folders.
    if (QFileInfo(path).isDir()) {
        QDir(path).removeRecursively();
    }
    QFile::remove(path);
}

void TWindowTest::SetExtraPorts(const QStringList& paths) {
    if (paths.isEmpty()) {
        qunsetenv("SIMULATOR_TALVEN_PORTS");
    } else {
        qputenv("SIMULATOR_TALVEN_PORTS", paths.join(QLatin1Char(':')).toUtf8());
    }
}

TFormSimulator& TWindowTest::Open() {
    form = std::make_unique<TFormSimulator>();
    return *form;
}

void TWindowTest::Close() {
    form.reset();
}

QString CellText(const TFormSimulator& form, int row, int cell) {
    // Column 0 is skipped, so cell 0 is read from column 1. The item must exist, as its pointer is
    // used unchecked.
    return form.Widgets().ListElectro->item(row, cell + 1)->text();
}
