#include "platform/serial_comm.h"

#include "base/message_language.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTimer>

#include "platform/port_names.h"
#include "platform/port_setup.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int kWriteWaitMsecs = 1000;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

#ifndef Q_OS_WIN
// strerror_r comes in two forms: the GNU one gives the sentence, the POSIX one fills the buffer.
[[maybe_unused]] const char* ErrorSentence(const char* gnu_sentence, const char*) {
    return gnu_sentence;
}
[[maybe_unused]] const char* ErrorSentence(int posix_result, const char* buffer) {
    return posix_result == 0 ? buffer : "Unknown error";
}

// The system's sentence for an error number, the one strerror gives, without strerror's buffer shared by every
// thread: ports are set up on the module hosts' threads.
QString SystemErrorText(int error) {
    char buffer[256] = {};
    return QString::fromLocal8Bit(ErrorSentence(strerror_r(error, buffer, sizeof buffer), buffer));
}

// Waits until the driver's queue has room (or the line has failed, which the next write reports); false when the
// deadline passes first.
bool AwaitRoomInQueue(int fd, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, static_cast<int>(deadline.remainingTime()));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The folders QSerialPort looks through, in its order, for the UUCP lock file of a port ("LCK..ttyS0"), which holds
// the PID of the program that has the port open.
const char* const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

bool ProcessAlive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The PID a lock file of the device names, when that program still runs. A lock file holds the PID as text (as
// QLockFile and the UUCP convention write it) or, in the old binary form, as four bytes.
std::optional<qint64> LockHolder(const QString& device) {
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/"))) {
        name = name.mid(5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList folders;
    for (const char* folder : kLockFolders) {
        folders << QString::fromLatin1(folder);
    }
    folders << QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    for (const QString& folder : folders) {
        QFile file(folder + QStringLiteral("/LCK..") + name);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray content = file.read(64);
        bool ok = false;
        qint64 pid = content.left(content.indexOf('\n')).trimmed().toLongLong(&ok);
        if (!ok && content.size() == 4) {
            std::int32_t binary = 0;
            std::memcpy(&binary, content.constData(), sizeof binary);
            pid = binary;
            ok = true;
        }
        if (ok && ProcessAlive(pid)) {
            return pid;
        }
    }
    return std::nullopt;
}
#endif

// Why QSerialPort could not open the device. Qt reports a port another program holds (its lock file, or a tty made
// exclusive) as a permission error, like a device the user may not open: the device's own permissions and the lock
// files tell the two apart.
TPortOpenFailure DiagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                     std::optional<qint64>& holder_pid) {
    if (error == QSerialPort::DeviceNotFoundError) {
        return TPortOpenFailure::Missing;
    }
#ifdef Q_OS_WIN
    // Windows refuses a port that another program has open with "access denied".
    return error == QSerialPort::PermissionError ? TPortOpenFailure::InUse : TPortOpenFailure::Other;
#else
    if (!QFileInfo::exists(device)) {
        return TPortOpenFailure::Missing;
    }
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        return TPortOpenFailure::NoPermission;
    }
    holder_pid = LockHolder(device);
    if (holder_pid || error == QSerialPort::PermissionError) {
        return TPortOpenFailure::InUse;
    }
    return TPortOpenFailure::Other;
#endif
}

} // namespace

QString PortOpenErrorText(const QString& device, TPortOpenFailure failure, const QString& reason,
                          std::optional<qint64> holder_pid) {
    switch (failure) {
    case TPortOpenFailure::Missing:
        return InMessageLanguage(QStringLiteral("The port %1 does not exist."),
                                 QStringLiteral("Порта %1 нет в системе."))
            .arg(device);
    case TPortOpenFailure::InUse:
        return holder_pid ? InMessageLanguage(QStringLiteral("The port %1 is in use by another program (PID %2)."),
                                              QStringLiteral("Порт %1 занят другой программой (PID %2)."))
                                .arg(device, QString::number(*holder_pid))
                          : InMessageLanguage(QStringLiteral("The port %1 is in use by another program."),
                                              QStringLiteral("Порт %1 занят другой программой."))
                                .arg(device);
    case TPortOpenFailure::NoPermission:
#ifdef Q_OS_WIN
        return InMessageLanguage(QStringLiteral("No permission to open %1."),
                                 QStringLiteral("Нет прав на открытие порта %1."))
            .arg(device);
#else
        return InMessageLanguage(
                   QStringLiteral(
                       "No permission to open %1: add the user to the dialout group (sudo usermod -aG dialout "
                       "$USER) and log in again."),
                   QStringLiteral("Нет прав на открытие порта %1: добавьте пользователя в группу dialout (sudo usermod "
                                  "-aG dialout $USER) и войдите в систему заново."))
            .arg(device);
#endif
    case TPortOpenFailure::Other:
        break;
    }
    return reason.isEmpty() ? InMessageLanguage(QStringLiteral("Cannot open the port %1."),
                                                QStringLiteral("Не удалось открыть порт %1."))
                                  .arg(device)
                            : InMessageLanguage(QStringLiteral("Cannot open the port %1: %2"),
                                                QStringLiteral("Не удалось открыть порт %1: %2"))
                                  .arg(device, reason);
}

TSerialComm::TSerialComm(QObject* parent) : QObject(parent), port(new QSerialPort(this)) {
    device = QString::fromStdString(PortNumberDevice(1, HostPortStyle()));
    connect(port, &QSerialPort::readyRead, this, &TSerialComm::HandleReadyRead);
    // A failed write is reported by WriteText itself: only failing reads and a lost resource mean a hang-up here.
    hang_up_watch = new TPortHangUpWatch(*port, THangUpErrors::ReadOrResource);
    hang_up_watch->OnHangUp([this](const QString&) { DropLostDevice(); });
#ifdef Q_OS_WIN
    break_poll = new QTimer(this);
    break_poll->setInterval(20);
    connect(break_poll, &QTimer::timeout, this, &TSerialComm::PollLineBreak);
#endif
}

TSerialComm::~TSerialComm() {
    Close();
}

void TSerialComm::SetDevice(const QString& device_name) {
    if (port->isOpen()) {
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot change the port %1 to %2 while it is open"),
                                                  QStringLiteral("Нельзя сменить порт %1 на %2, пока он открыт"))
                                    .arg(device, device_name)));
    }
    device = device_name;
}

bool TSerialComm::IsOpen() const {
    return port->isOpen();
}

void TSerialComm::Open() {
    if (port->isOpen()) {
        throw TSerialError(
            Utf8(InMessageLanguage(QStringLiteral("The port %1 is already open"), QStringLiteral("Порт %1 уже открыт"))
                     .arg(device)));
    }
    port->setPortName(device);
    SetLinkLine(*port);
    port->setReadBufferSize(0);

    // The hang-up watch stays disarmed while the port is set up: errors of optional settings are no failures.
    if (!port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port->error();
        const QString reason = port->errorString();
        port->clearError();
        std::optional<qint64> holder_pid;
        const TPortOpenFailure failure = DiagnoseOpenFailure(device, error, holder_pid);
        throw TSerialError(Utf8(PortOpenErrorText(device, failure, reason, holder_pid)));
    }
#ifndef Q_OS_WIN
    // Programs that lock a port with flock instead of a lock file (picocom, for one) are seen here, and see us.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        port->close();
        port->clearError();
        throw TSerialError(Utf8(PortOpenErrorText(device, TPortOpenFailure::InUse)));
    }
#endif
    try {
        ConfigureLine();
    } catch (...) {
        port->close();
        port->clearError();
        throw;
    }
    port->clearError();

    ++session;
    decoder.Reset();
    received.clear();
    loss_reported = false;
    hang_up_watch->Arm();
    if (break_poll != nullptr) {
        break_poll->start();
    }
}

void TSerialComm::ConfigureLine() {
    // A pseudo-terminal has no modem lines: these two fail there, which is harmless.
    port->setDataTerminalReady(false);
    port->setRequestToSend(true);
#ifndef Q_OS_WIN
    // Let the driver mark a break in the data as FF 00 00 (and a data byte FF as FF FF) instead of dropping it
    // or raising a signal, with no parity checking and all 8 bits kept.
    const int fd = static_cast<int>(port->handle());
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot set up the port %1: %2"),
                                                  QStringLiteral("Не удалось настроить порт %1: %2"))
                                    .arg(device, SystemErrorText(errno))));
    }
    settings.c_iflag |= PARMRK;
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | INPCK | ISTRIP | IGNPAR);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot set up the port %1: %2"),
                                                  QStringLiteral("Не удалось настроить порт %1: %2"))
                                    .arg(device, SystemErrorText(errno))));
    }
#endif
    // What came in before the line was set up would decode wrongly; it belongs to no request of ours anyway.
    port->clear(QSerialPort::Input);
}

void TSerialComm::Close() {
    if (break_poll != nullptr) {
        break_poll->stop();
    }
    // A hang-up noticed but not yet reported belongs to this opening: it is dropped with it.
    hang_up_watch->Disarm();
    if (port->isOpen()) {
        port->close();
        port->clearError();
    }
    // A new session even when nothing was open: a delivery under way (a handler closing the port) stops at once.
    ++session;
    received.clear();
    decoder.Reset();
}

ByteString TSerialComm::ReadText() {
    ByteString bytes;
    bytes.swap(received);
    return bytes;
}

void TSerialComm::ReadInto(ByteString& bytes) {
    bytes.swap(received);
    received.clear();
}

void TSerialComm::WriteText(const ByteString& data) {
    if (!port->isOpen()) {
        throw TSerialError(
            Utf8(InMessageLanguage(QStringLiteral("The port %1 is not open"), QStringLiteral("Порт %1 не открыт"))
                     .arg(device)));
    }
    const auto fail_because = [this](const QString& reason) {
        // This error already tells the operator that the port is failing; a hang-up noticed after it closes the
        // port without a second report.
        loss_reported = true;
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot write to the port %1: %2"),
                                                  QStringLiteral("Ошибка записи в порт %1: %2"))
                                    .arg(device, reason)));
    };
    const auto fail = [this, &fail_because]() { fail_because(port->errorString()); };
    if (data.empty()) {
        return;
    }
    std::size_t done = 0;
#ifndef Q_OS_WIN
    // While nothing of an earlier write waits in the port's buffer, the bytes go to the driver at once. Going
    // through the buffer would arm and disarm the port's write notifier for every reply, which costs the event
    // loop two wake-ups and an extra turn.
    if (port->bytesToWrite() == 0) {
        const int fd = static_cast<int>(port->handle());
        while (done < data.size()) {
            const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                break; // the driver's queue is full: the rest goes through the buffer below
            } else {
                fail_because(qt_error_string(errno));
            }
        }
        if (done == data.size()) {
            return;
        }
    }
#endif
    port->clearError();
    const auto size = static_cast<qint64>(data.size() - done);
    if (port->write(data.data() + done, size) != size) {
        fail();
    }
    const QDeadlineTimer deadline(kWriteWaitMsecs);
    while (port->bytesToWrite() > 0) {
#ifndef Q_OS_WIN
        // The port takes a write refused for a full queue (EAGAIN) for a vanished device, so it is handed the
        // bytes only once the queue has room.
        if (!AwaitRoomInQueue(static_cast<int>(port->handle()), deadline)) {
            break; // a write that merely does not complete in time goes on in the background
        }
#endif
        port->flush();
        if (port->error() == QSerialPort::WriteError || port->error() == QSerialPort::ResourceError) {
            fail();
        }
        if (port->bytesToWrite() == 0 || deadline.hasExpired()) {
            break; // a write that merely does not complete in time goes on in the background
        }
#ifdef Q_OS_WIN
        port->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
#endif
    }
}

void TSerialComm::HandleReadyRead() {
    if (delivering) {
        return; // a handler is running; the loop below picks these bytes up when it returns
    }
    QPointer<TSerialComm> self(this);
    const quint64 current = session;
    delivering = true;
    try {
        while (port->isOpen() && session == current && port->bytesAvailable() > 0) {
            DeliverRaw(port->readAll());
            if (self.isNull()) {
                return;
            }
        }
    } catch (...) {
        if (!self.isNull()) {
            delivering = false;
        }
        throw;
    }
    delivering = false;
    PollLineBreak();
}

void TSerialComm::DeliverRaw(const QByteArray& raw) {
#ifndef Q_OS_WIN
    // Without an FF byte there is nothing for the decoder to undo: the bytes are data as they came.
    if (!raw.isEmpty() && !decoder.Pending() && !raw.contains('\xFF')) {
        received.append(raw.constData(), static_cast<std::size_t>(raw.size()));
        emit RxChar();
        return;
    }
#endif
    QPointer<TSerialComm> self(this);
    const quint64 current = session;
#ifdef Q_OS_WIN
    const std::vector<TLinePiece> pieces{TLinePiece{false, ByteString(raw.constData(), raw.size())}};
#else
    const std::vector<TLinePiece> pieces = decoder.Feed(std::string_view(raw.constData(), raw.size()));
#endif
    for (const TLinePiece& piece : pieces) {
        if (piece.is_break) {
            emit BreakDetected();
        } else {
            received += piece.data;
            emit RxChar();
        }
        if (self.isNull() || session != current) {
            return; // the handler closed or destroyed the port
        }
    }
}

void TSerialComm::PollLineBreak() {
#ifdef Q_OS_WIN
    // Windows keeps a break in the port's error state; reading that state also clears line errors.
    if (!port->isOpen() || delivering) {
        return;
    }
    if (port->bytesAvailable() > 0) {
        HandleReadyRead(); // bytes received before the break are reported first
        return;
    }
    DWORD errors = 0;
    if (::ClearCommError(reinterpret_cast<HANDLE>(port->handle()), &errors, nullptr) && (errors & CE_BREAK) != 0) {
        emit BreakDetected();
    }
#endif
}

void TSerialComm::DropLostDevice() {
    // The port is closed once control is back in the event loop, not inside the port's own notification, and the
    // loss is reported once: not at all when a failing write has already told the operator.
    const bool report = !loss_reported;
    Close();
    if (report) {
        emit ErrorOccurred(
            InMessageLanguage(QStringLiteral("The port %1 is no longer available: the device was disconnected"),
                              QStringLiteral("Порт %1 больше не доступен: устройство отключено"))
                .arg(device));
    }
}
