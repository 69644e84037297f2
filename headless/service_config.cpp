/*
 * Turns a service's configuration, lines of key = value, into command-line options in the order of
 * the file. ReadServiceConfig loads the bytes and ParseServiceConfig checks them line by line,
 * going to disk again only for a token file. The first bad line ends the work, so a caller gets
 * either the complete list or a single error.
 */
#include "headless/service_config.h"

#include <QFile>
#include <QSet>

namespace {

const QString kTokenFile = QStringLiteral("control-token-file");

TError LineError(const QString& path, int line, const QString& text) {
    return MakeError(TErrorKind::BadInput,
                     QStringLiteral("%1 line %2: %3").arg(path).arg(line).arg(text).toStdString());
}

// The control token from the first line of its file; visible characters are checked where the token is used.
TResult<QString> ReadToken(const QString& token_path, const QString& path, int line) {
    QFile file(token_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return LineError(path, line,
                         QStringLiteral("cannot read the token file %1: %2").arg(token_path, file.errorString()));
    }
    // Only the first line counts, up to 4096 bytes of it: a file that starts with a blank line is
    // reported as empty even if text follows.
    const QString token = QString::fromUtf8(file.readLine(4096)).trimmed();
    if (token.isEmpty()) {
        return LineError(path, line, QStringLiteral("the token file %1 is empty").arg(token_path));
    }
    return token;
}

} // namespace

QStringList ServiceConfigKeys() {
    return {QStringLiteral("port1"),    QStringLiteral("address1"), QStringLiteral("port2"),
            QStringLiteral("address2"), QStringLiteral("control"),  kTokenFile,
            QStringLiteral("log-dir"),  QStringLiteral("scenario"), QStringLiteral("seed")};
}

TResult<QStringList> ParseServiceConfig(const QByteArray& text, const QString& path) {
    const QStringList keys = ServiceConfigKeys();
    QSet<QString> seen;
    QStringList options;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const int number = static_cast<int>(k + 1);
        // Trimming also takes off the '\r' that the split at '\n' leaves in a file with Windows
        // line ends.
        const QString line = QString::fromUtf8(lines[k]).trimmed();
        // A '#' further along a setting's line is part of the value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // The first '=' divides the line, so a value may hold more of them: "scenario = a=b.json"
        // gives the key "scenario" and the value "a=b.json".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            return LineError(path, number, QStringLiteral("\"%1\" is not a setting: write key = value").arg(line));
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (!keys.contains(key)) {
            return LineError(path, number,
                             QStringLiteral("\"%1\" is not a key of this file; the keys are %2")
                                 .arg(key, keys.join(QStringLiteral(", "))));
        }
        if (seen.contains(key)) {
            return LineError(path, number, QStringLiteral("\"%1\" is set a second time").arg(key));
        }
        seen.insert(key);
        if (value.isEmpty()) {
            return LineError(path, number, QStringLiteral("\"%1\" has no value").arg(key));
        }
        // This key alone does not pass through under its own name: the option carries the token
        // read from the file, not the path.
        if (key == kTokenFile) {
            const TResult<QString> token = ReadToken(value, path, number);
            if (!token) {
                return token.Error();
            }
            options << QStringLiteral("--control-token=") + token.Value();
        } else {
            options << QStringLiteral("--%1=%2").arg(key, value);
        }
    }
    return options;
}

TResult<QStringList> ReadServiceConfig(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return MakeError(
            TErrorKind::Failed,
            QStringLiteral("Cannot read the configuration %1: %2").arg(path, file.errorString()).toStdString());
    }
    return ParseServiceConfig(file.readAll(), path);
}
