#include "platform/serial_line.h"

#include <utility>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>

#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "base/message_language.h"
#include "platform/port_names.h"
#include "platform/port_setup.h"
#include "platform/posix_port.h"
#include "platform/serial_comm.h"

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Why QSerialPort could not open the device. Qt reports a port another program holds (its lock file, or a tty made
// exclusive) as a permission error, like a device the user may not open: the device's own permissions and the lock
// files tell the two apart.
TPortOpenFailure DiagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                     std::optional<qint64>& holder_pid) {
    if (error == QSerialPort::DeviceNotFoundError) {
        return TPortOpenFailure::Missing;
    }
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

// The line on QSerialPort, built on Posix systems when asked for (TALVEN_QT_SERIAL_LINE): breaks marked in the data
// as on the descriptor line.
class TQtSerialLine final : public TSerialLine {
public:
    TQtSerialLine(QObject& owner, THandlers line_handlers)
        : handlers(std::move(line_handlers)), port(new QSerialPort(&owner)) {
        QObject::connect(port, &QSerialPort::readyRead, [this] { HandleReadyRead(); });
        // A failed write is reported by Write itself: only failing reads and a lost resource mean a hang-up here.
        hang_up_watch = new TPortHangUpWatch(*port, THangUpErrors::ReadOrResource);
        hang_up_watch->OnHangUp([this](const QString& reason) { handlers.lost(reason); });
    }
    ~TQtSerialLine() override {
        Close();
        delete port;
    }

    void Open(const QString& device) override;
    void Close() override;
    bool IsOpen() const override { return port->isOpen(); }
    std::optional<QString> Write(std::string_view data, int wait_msecs) override;

private:
    void ConfigureLine(const QString& device);
    void HandleReadyRead();

    THandlers handlers;
    QSerialPort* port;
    TPortHangUpWatch* hang_up_watch = nullptr; // owned by the port
};

void TQtSerialLine::Open(const QString& device) {
    if (PtyEntryOf(device.toStdString())) {
        // The pair is made on the descriptor line only.
        throw TSerialError(
            Utf8(InMessageLanguage(QStringLiteral("The port %1 asks for a pseudo-terminal, which the QSerialPort "
                                                  "form of the line (TALVEN_QT_SERIAL_LINE) does not make."),
                                   QStringLiteral("Порт %1 — псевдотерминал, а форма линии на QSerialPort "
                                                  "(TALVEN_QT_SERIAL_LINE) его не создаёт."))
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
    // Programs that lock a port with flock instead of a lock file (picocom, for one) are seen here, and see us.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        port->close();
        port->clearError();
        throw TSerialError(Utf8(PortOpenErrorText(device, TPortOpenFailure::InUse)));
    }
    try {
        ConfigureLine(device);
    } catch (...) {
        port->close();
        port->clearError();
        throw;
    }
    port->clearError();
    hang_up_watch->Arm();
}

void TQtSerialLine::ConfigureLine([[maybe_unused]] const QString& device) {
    // A pseudo-terminal has no modem lines: these two fail there, which is harmless.
    port->setDataTerminalReady(false);
    port->setRequestToSend(true);
    const int fd = static_cast<int>(port->handle());
    termios settings{};
    bool set_up = ::tcgetattr(fd, &settings) == 0;
    if (set_up) {
        MarkBreaksInData(settings);
        set_up = ::tcsetattr(fd, TCSANOW, &settings) == 0;
    }
    if (!set_up) {
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot set up the port %1: %2"),
                                                  QStringLiteral("Не удалось настроить порт %1: %2"))
                                    .arg(device, SystemErrorText(errno))));
    }
    // What came in before the line was set up would decode wrongly; it belongs to no request of ours anyway.
    port->clear(QSerialPort::Input);
}

void TQtSerialLine::Close() {
    // A hang-up noticed but not yet reported belongs to this opening: it is dropped with it.
    hang_up_watch->Disarm();
    if (port->isOpen()) {
        port->close();
        port->clearError();
    }
}

std::optional<QString> TQtSerialLine::Write(std::string_view data, int wait_msecs) {
    if (data.empty()) {
        return std::nullopt;
    }
    port->clearError();
    const auto size = static_cast<qint64>(data.size());
    if (port->write(data.data(), size) != size) {
        return port->errorString();
    }
    const QDeadlineTimer deadline(wait_msecs);
    while (port->bytesToWrite() > 0) {
        // The port takes a write refused for a full queue (EAGAIN) for a vanished device, so it is handed the
        // bytes only once the queue has room.
        if (!AwaitRoomInQueue(static_cast<int>(port->handle()), deadline)) {
            break; // a write that merely does not complete in time goes on in the background
        }
        port->flush();
        if (port->error() == QSerialPort::WriteError || port->error() == QSerialPort::ResourceError) {
            return port->errorString();
        }
        if (port->bytesToWrite() == 0 || deadline.hasExpired()) {
            break; // a write that merely does not complete in time goes on in the background
        }
    }
    return std::nullopt;
}

void TQtSerialLine::HandleReadyRead() {
    while (port->isOpen() && port->bytesAvailable() > 0) {
        const QByteArray raw = port->readAll();
        if (!handlers.received(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())))) {
            return;
        }
    }
}

} // namespace

#ifdef TALVEN_QT_SERIAL_LINE
std::unique_ptr<TSerialLine> MakeSerialLine(QObject& owner, TSerialLine::THandlers handlers) {
    return std::make_unique<TQtSerialLine>(owner, std::move(handlers));
}
#endif
