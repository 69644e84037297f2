/*
 * Writes a small JSON file that tells a reader the process id, the control URL and the modules'
 * ports. CheckReadyFilePath reports a bad path without writing anything, ReadyFileJson builds the
 * text, and TReadyFile puts it in place and removes it again on destruction.
 */
#include "control/ready_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// A text as a JSON string, quotes and escapes included.
QByteArray JsonString(const QString& text) {
    // QJsonDocument writes only a whole array or object, so the text is wrapped in an array: COM3
    // becomes ["COM3"], and cutting both ends leaves "COM3".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // without the array's brackets
}

QByteArray ModuleJson(const TReadyModule& module) {
    QByteArray json = "{\"module\": " + QByteArray::number(module.module) +
                      ", \"address\": " + QByteArray::number(module.address) +
                      ", \"port\": " + JsonString(module.port) + ", \"device\": " + JsonString(module.device);
    if (!module.master_path.isEmpty()) {
        json += ", \"master_path\": " + JsonString(module.master_path);
    }
    return json + '}';
}

TError Refusal(const QString& text) {
    return MakeError(TErrorKind::Failed, text.toStdString());
}

} // namespace

QByteArray ReadyFileJson(qint64 pid, const std::optional<QString>& control_url,
                         const std::vector<TReadyModule>& modules) {
    QByteArray json = "{\"pid\": " + QByteArray::number(pid) +
                      ", \"control\": " + (control_url ? JsonString(*control_url) : QByteArray("null")) +
                      ", \"modules\": [";
    for (std::size_t k = 0; k < modules.size(); ++k) {
        json += (k == 0 ? "" : ", ") + ModuleJson(modules[k]);
    }
    return json + "]}\n";
}

TResult<void> CheckReadyFilePath(const QString& path) {
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (path.isEmpty()) {
        return MakeError(TErrorKind::BadInput, "--ready-file: the file's name is missing.");
    }
    if (file.isDir()) {
        return Refusal(QStringLiteral("--ready-file: \"%1\" is a folder, not a file.").arg(path));
    }
    if (!folder.isDir()) {
        // Passing both texts to one arg call keeps a "%2" inside the folder's name from being
        // replaced.
        return Refusal(QStringLiteral("--ready-file: the folder %1 of %2 does not exist.")
                           .arg(QDir::toNativeSeparators(folder.filePath()), path));
    }
    if (!folder.isWritable()) {
        return Refusal(QStringLiteral("--ready-file: the folder %1 of %2 cannot be written to.")
                           .arg(QDir::toNativeSeparators(folder.filePath()), path));
    }
    return {};
}

TReadyFile::~TReadyFile() {
    // A file that this object never wrote, perhaps an earlier one at the same path, is left alone.
    if (written) {
        QFile::remove(path);
    }
}

TResult<void> TReadyFile::Write(const QByteArray& bytes) {
    // QSaveFile writes a temporary file beside the path and renames it over the path on commit.
    QSaveFile file(path);
    // Without the fallback a reader finds either the old file or the whole new one; where no
    // temporary file can be made, Write fails instead of writing in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Refusal(QStringLiteral("Cannot write the ready file %1: %2").arg(path, file.errorString()));
    }
    written = true;
    return {};
}
