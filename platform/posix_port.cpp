/*
 * Helpers for a serial line on Posix systems: error texts, terminal flags that keep breaks visible
 * in the data, and UUCP lock files. LockHolder and LockFilePath build the same file name and walk
 * the same folder list, so a lock written at the path from one can be found by the other.
 */
#include "platform/posix_port.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <signal.h>

namespace {

// strerror_r comes in two forms: the GNU one gives the sentence, the POSIX one fills the buffer.
[[maybe_unused]] const char* ErrorSentence(const char* gnu_sentence, const char*) {
    // The type strerror_r returns selects the overload, so the call compiles with either form and
    // the other overload stays unused. The GNU form may leave the buffer untouched, hence its
    // pointer is the one to use.
    return gnu_sentence;
}
[[maybe_unused]] const char* ErrorSentence(int posix_result, const char* buffer) {
    return posix_result == 0 ? buffer : "Unknown error";
}

// The folders looked through, in QSerialPort's order, for the UUCP lock file of a port ("LCK..ttyS0").
const char* const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

QStringList LockFolders() {
    QStringList folders;
    for (const char* folder : kLockFolders) {
        folders << QString::fromLatin1(folder);
    }
    folders << QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return folders;
}

// "LCK..ttyS0" for /dev/ttyS0, "LCK..pts_3" for /dev/pts/3.
QString LockFileName(const QString& device) {
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/"))) {
        name = name.mid(5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

bool ProcessAlive(qint64 pid) {
    // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but
    // belongs to another user. PIDs of 0 and below are refused because kill() takes them as
    // process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString SystemErrorText(int error) {
    char buffer[256] = {};
    return QString::fromLocal8Bit(ErrorSentence(strerror_r(error, buffer, sizeof buffer), buffer));
}

void MarkBreaksInData(termios& settings) {
    settings.c_iflag |= PARMRK;
    // With IGNBRK set a break would vanish, and with BRKINT it would flush the queues instead of
    // being marked. Only the structure changes here; the caller has to apply it to the port.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | INPCK | ISTRIP | IGNPAR);
}

std::optional<qint64> LockHolder(const QString& device) {
    const QString name = LockFileName(device);
    for (const QString& folder : LockFolders()) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray content = file.read(64);
        bool ok = false;
        qint64 pid = content.left(content.indexOf('\n')).trimmed().toLongLong(&ok);
        // The text "123\n" is four bytes long as well, so the binary form is tried only after the
        // text has failed to parse.
        if (!ok && content.size() == 4) {
            std::int32_t binary = 0;
            std::memcpy(&binary, content.constData(), sizeof binary);
            pid = binary;
            ok = true;
        }
        // A lock left by a program that has ended does not stop the search: a later folder may
        // hold a live one.
        if (ok && ProcessAlive(pid)) {
            return pid;
        }
    }
    return std::nullopt;
}

QString LockFilePath(const QString& device) {
    const QString name = LockFileName(device);
    for (const QString& folder : LockFolders()) {
        const QFileInfo info(folder);
        QString path = folder + QLatin1Char('/') + name;
        if (info.isReadable() && (QFile::exists(path) || info.isWritable())) {
            return path;
        }
    }
    return {};
}
