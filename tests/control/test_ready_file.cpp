// The ready file: its object as written, the paths refused before anything runs, and the file written whole, through
// a rename, and removed when the program ends.
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "control/ready_file.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReadyFile, TheObjectNamesTheProgramTheInterfaceAndEachModule) {
    const std::vector<TReadyModule> modules = {
        {1, 1, QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), QString()},
        {2, 300, QStringLiteral("pty"), QStringLiteral("/dev/pts/7"), QStringLiteral("/dev/ptmx \"7\"")},
    };
    const struct {
        const char* what;
        std::optional<QString> control;
        const char* json;
    } cases[] = {
        {"with a control interface", QStringLiteral("http://127.0.0.1:41234"),
         R"({"pid": 1234, "control": "http://127.0.0.1:41234", "modules": [{"module": 1, "address": 1, )"
         R"("port": "ttyUSB0", "device": "/dev/ttyUSB0"}, {"module": 2, "address": 300, "port": "pty", )"
         R"("device": "/dev/pts/7", "master_path": "/dev/ptmx \"7\""}]})"
         "\n"},
        {"without one", std::nullopt,
         R"({"pid": 1234, "control": null, "modules": [{"module": 1, "address": 1, )"
         R"("port": "ttyUSB0", "device": "/dev/ttyUSB0"}, {"module": 2, "address": 300, "port": "pty", )"
         R"("device": "/dev/pts/7", "master_path": "/dev/ptmx \"7\""}]})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray json = ReadyFileJson(1234, c.control, modules);
        EXPECT_EQ(json.toStdString(), c.json);
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(object.value(QStringLiteral("modules"))[1][QStringLiteral("master_path")].toString(),
                  QStringLiteral("/dev/ptmx \"7\""));
        EXPECT_FALSE(object.value(QStringLiteral("modules"))[0].toObject().contains(QStringLiteral("master_path")));
    }
}

TEST(ReadyFile, APathWhoseFolderCannotTakeItIsRefusedBeforeAnythingRuns) {
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool root = QFileInfo(locked).isWritable(); // root writes into any folder
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const struct {
        QString path;
        std::optional<TErrorKind> kind; // none: usable
        QString sentence;
    } cases[] = {
        {dir.filePath(QStringLiteral("ready.json")), std::nullopt, QString()},
        {QStringLiteral("ready.json"), std::nullopt, QString()}, // in the working directory
        {missing + QStringLiteral("/ready.json"), TErrorKind::Failed,
         QStringLiteral("--ready-file: the folder %1 of %2/ready.json does not exist.")
             .arg(QDir::toNativeSeparators(missing), missing)},
        {dir.path(), TErrorKind::Failed,
         QStringLiteral("--ready-file: \"%1\" is a folder, not a file.").arg(dir.path())},
        {locked + QStringLiteral("/ready.json"), root ? std::nullopt : std::optional(TErrorKind::Failed),
         root ? QString()
              : QStringLiteral("--ready-file: the folder %1 of %2/ready.json cannot be written to.")
                    .arg(QDir::toNativeSeparators(locked), locked)},
        {QString(), TErrorKind::BadInput, QStringLiteral("--ready-file: the file's name is missing.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const TResult<void> checked = CheckReadyFilePath(c.path);
        ASSERT_EQ(checked.Ok(), !c.kind) << (checked ? "" : checked.Error().text);
        if (c.kind) {
            EXPECT_EQ(checked.Error().kind, *c.kind);
            EXPECT_EQ(checked.Error().text, c.sentence.toStdString());
        }
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A reader that opened the old file keeps reading the old object: the new one arrives by a rename, never written
// into the file a reader may have open, and nothing else is left in the folder. The file goes with its owner.
TEST(ReadyFile, IsReplacedByARenameAndRemovedWithItsOwner) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ready.json"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{\"pid\": 1}\n");
    }
    // Windows does not replace a file that a reader holds open (Qt and the C runtime open files there without
    // FILE_SHARE_DELETE): there the old file is replaced only while no one reads it.
    QFile reader(path);
#ifndef _WIN32
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
#endif
    {
        TReadyFile ready(path);
        EXPECT_FALSE(ready.Written());
        const TResult<void> written = ready.Write("{\"pid\": 2}\n");
        ASSERT_TRUE(written) << written.Error().text;
        EXPECT_TRUE(ready.Written());
        EXPECT_EQ(ReadAll(path), QByteArray("{\"pid\": 2}\n"));
#ifndef _WIN32
        EXPECT_EQ(reader.readAll(), QByteArray("{\"pid\": 1}\n"));
#endif
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ready.json")});
    }
    EXPECT_FALSE(QFile::exists(path));

    // A file never written is not removed: it may be another program's.
    {
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    { const TReadyFile unwritten(path); }
    EXPECT_TRUE(QFile::exists(path));

    const QString gone = dir.filePath(QStringLiteral("gone/ready.json"));
    TReadyFile nowhere(gone);
    const TResult<void> failed = nowhere.Write("{}\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Error().kind, TErrorKind::Failed);
    EXPECT_TRUE(QString::fromStdString(failed.Error().text)
                    .startsWith(QStringLiteral("Cannot write the ready file %1: ").arg(gone)))
        << failed.Error().text;
    EXPECT_FALSE(nowhere.Written());
}

} // namespace
