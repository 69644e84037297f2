#include "platform/serial_line.h"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/message_language.h"
#include "platform/line_event_dispatcher.h"
#include "platform/own_pty.h"
#include "platform/pending_output.h"
#include "platform/port_names.h"
#include "platform/posix_port.h"
#include "platform/serial_comm.h"

namespace {

// Read at most this much at a time: far more than a request, so that one read takes whatever has come.
constexpr std::size_t kReadChunk = 4096;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

[[noreturn]] void ThrowOpenFailure(const QString& device, TPortOpenFailure failure, const QString& reason = QString(),
                                   std::optional<qint64> holder_pid = std::nullopt) {
    throw TSerialError(Utf8(PortOpenErrorText(device, failure, reason, holder_pid)));
}

[[noreturn]] void ThrowSetupFailure(const QString& device, int error) {
    throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot set up the port %1: %2"),
                                              QStringLiteral("Не удалось настроить порт %1: %2"))
                                .arg(device, SystemErrorText(error))));
}

// Why the device could not be opened, from the system's error number.
TPortOpenFailure OpenFailure(const QString& device, int error, std::optional<qint64>& holder_pid) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return TPortOpenFailure::Missing;
    case EBUSY: // a tty another program made exclusive (TIOCEXCL)
        holder_pid = LockHolder(device);
        return TPortOpenFailure::InUse;
    case EACCES:
    case EPERM:
        return TPortOpenFailure::NoPermission;
    default:
        return TPortOpenFailure::Other;
    }
}

// Writes the bytes from `done` on until they are all written or the driver's queue is full, moving `done` on; the
// system's words when the device failed.
std::optional<QString> WriteWhatFits(int fd, std::string_view bytes, std::size_t& done) {
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return SystemErrorText(written == 0 ? EIO : errno);
        }
    }
    return std::nullopt;
}

// The line's settings: raw 8N1 at 57600 baud, receiver on, modem lines and flow control ignored, breaks marked in
// the data; reads never wait.
void ConfigureLine(int fd, const QString& device) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ThrowSetupFailure(device, errno);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    MarkBreaksInData(settings);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B57600) != 0 || ::cfsetospeed(&settings, B57600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        ThrowSetupFailure(device, errno);
    }
    // DTR off and RTS on, as the module's own line has them. A pseudo-terminal has no modem lines: these fail
    // there, which is harmless.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &dtr);
    ::ioctl(fd, TIOCMBIS, &rts);
    // What came in before the line was set up would decode wrongly; it belongs to no request of ours anyway.
    ::tcflush(fd, TCIFLUSH);
}

// A pseudo-terminal's controlling side hands over the bytes as the master wrote them, a data byte FF as it is: they
// are marked here as a serial device's driver marks them (FF FF), so that the break decoder above reads every line
// alike. Without an FF the bytes go on as they are, uncopied.
std::string_view MarkedAsOnADevice(std::string_view raw, std::string& marked) {
    if (raw.find('\xFF') == std::string_view::npos) {
        return raw;
    }
    marked.clear();
    for (const char byte : raw) {
        marked.push_back(byte);
        if (byte == '\xFF') {
            marked.push_back(byte);
        }
    }
    return marked;
}

// The device opened on its descriptor (or, for a pty entry, the controlling side of a pair made here), read when the
// event loop finds bytes waiting: one read per wake-up into a buffer made once, no copy of ours before the handler.
class TPosixSerialLine final : public TSerialLine {
public:
    TPosixSerialLine(QObject& owner, THandlers line_handlers)
        : handlers(std::move(line_handlers)), readable(new QSocketNotifier(QSocketNotifier::Read, &owner)),
          writable(new QSocketNotifier(QSocketNotifier::Write, &owner)) {
        QObject::connect(readable, &QSocketNotifier::activated, [this] { HandleReadable(); });
        QObject::connect(writable, &QSocketNotifier::activated, [this] { HandleWritable(); });
    }
    ~TPosixSerialLine() override {
        Close();
        delete readable;
        delete writable;
    }

    void Open(const QString& device) override;
    void Close() override;
    bool IsOpen() const override { return fd >= 0; }
    std::optional<QString> Write(std::string_view data, int wait_msecs) override;
    QString MasterPath() const override { return own_pty ? own_pty->MasterPath() : QString(); }

private:
    // Opens the device itself, or makes the pseudo-terminal a pty entry asks for; gives the descriptor.
    int OpenDevice(const QString& device);
    int MakeOwnPty(const QString& entry, const TPtyEntry& pty);
    void LockDevice(const QString& device);
    void HandleReadable();
    void StopReading();
    void HandleWritable();
    void ReportLoss(const QString& reason);

    THandlers handlers;
    QSocketNotifier* readable;
    QSocketNotifier* writable;
    int fd = -1;
    bool read_directly = false; // the thread's dispatcher calls HandleReadable itself
    std::unique_ptr<QLockFile> lock_file;
    std::unique_ptr<TOwnPty> own_pty; // the pair made for a pty entry; none for a device
    std::array<char, kReadChunk> buffer{};
    std::string marked;                   // a pseudo-terminal's bytes with FF marked, when they hold one
    TPendingOutput output{WriteWhatFits}; // what the driver had no room for yet
};

void TPosixSerialLine::Open(const QString& device) {
    const std::optional<TPtyEntry> pty = PtyEntryOf(device.toStdString());
    fd = pty ? MakeOwnPty(device, *pty) : OpenDevice(device);
    output.Clear();
    writable->setSocket(fd);
    // Straight from the thread's wake-up to the read where the thread's dispatcher allows, else by a notifier.
    read_directly = WatchReadable(fd, [this] { HandleReadable(); });
    if (!read_directly) {
        readable->setSocket(fd);
        readable->setEnabled(true);
    }
}

int TPosixSerialLine::MakeOwnPty(const QString& entry, const TPtyEntry& pty) {
    // No lock file, no exclusive tty and no flock: the pair is nobody else's, and its far end is the master's to
    // open. Nor ConfigureLine: the controlling side reads raw as it is, and on Linux its termios calls set the far
    // end, where PARMRK would double each FF the module writes for the master.
    int opened = -1;
    own_pty = TOwnPty::Make(entry, pty, opened);
    return opened;
}

int TPosixSerialLine::OpenDevice(const QString& device) {
    LockDevice(device);
    const QByteArray path = QFile::encodeName(device);
    const int opened = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        const int error = errno;
        lock_file.reset();
        std::optional<qint64> holder_pid;
        const TPortOpenFailure failure = OpenFailure(device, error, holder_pid);
        ThrowOpenFailure(device, failure, SystemErrorText(error), holder_pid);
    }
    try {
        // Others may not open the tty while we hold it, and programs that lock a port with flock instead of a lock
        // file (picocom, for one) are seen here, and see us.
        ::ioctl(opened, TIOCEXCL);
        if (::flock(opened, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ThrowOpenFailure(device, TPortOpenFailure::InUse);
        }
        ConfigureLine(opened, device);
    } catch (...) {
        ::close(opened);
        lock_file.reset();
        throw;
    }
    return opened;
}

// The UUCP lock file that QSerialPort, minicom and others honour: a port one of them holds is refused, and they
// see ours. Without a lock folder we may write, the port goes unlocked that way; the exclusive tty and the flock
// still keep it ours.
void TPosixSerialLine::LockDevice(const QString& device) {
    const QString path = LockFilePath(device);
    if (path.isEmpty()) {
        return;
    }
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0); // a lock is stale when the program it names has ended, however young it is
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host;
            QString program;
            std::optional<qint64> holder_pid;
            if (lock->getLockInfo(&pid, &host, &program) && pid > 0) {
                holder_pid = pid;
            }
            ThrowOpenFailure(device, TPortOpenFailure::InUse, QString(), holder_pid);
        }
        return; // a lock folder we may not write after all: as without one
    }
    lock_file = std::move(lock);
}

void TPosixSerialLine::Close() {
    if (fd < 0) {
        return;
    }
    StopReading();
    writable->setEnabled(false);
    ::close(fd);
    fd = -1;
    lock_file.reset();
    own_pty.reset(); // after the controlling side: the held end goes last, and the link with it
    output.Clear();
}

void TPosixSerialLine::StopReading() {
    if (read_directly) {
        UnwatchReadable(fd);
        read_directly = false;
    }
    readable->setEnabled(false);
}

void TPosixSerialLine::HandleReadable() {
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            const std::string_view raw(buffer.data(), static_cast<std::size_t>(got));
            if (!handlers.received(own_pty ? MarkedAsOnADevice(raw, marked) : raw)) {
                return; // closed or destroyed by the handler
            }
            if (static_cast<std::size_t>(got) < buffer.size()) {
                return; // all there was; more wakes us again
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            // A hung-up tty reads as the end of the file; a vanished device fails every read.
            ReportLoss(got == 0 ? SystemErrorText(EIO) : SystemErrorText(errno));
            return;
        }
    }
}

void TPosixSerialLine::ReportLoss(const QString& reason) {
    // The hung-up descriptor stays readable: it must not wake the loop again before the handler closes it.
    StopReading();
    writable->setEnabled(false);
    handlers.lost(reason);
}

std::optional<QString> TPosixSerialLine::Write(std::string_view data, int wait_msecs) {
    if (data.empty()) {
        return std::nullopt;
    }
    if (std::optional<QString> failure = output.Write(fd, data, wait_msecs)) {
        return failure;
    }
    writable->setEnabled(output.Waiting());
    return std::nullopt;
}

void TPosixSerialLine::HandleWritable() {
    if (output.Flush(fd)) {
        // The device failed under a write in the background: the output is dropped, and the reading side reports
        // the vanished device.
        output.Clear();
    }
    writable->setEnabled(output.Waiting());
}

} // namespace

#ifndef TALVEN_QT_SERIAL_LINE
std::unique_ptr<TSerialLine> MakeSerialLine(QObject& owner, TSerialLine::THandlers handlers) {
    return std::make_unique<TPosixSerialLine>(owner, std::move(handlers));
}
#endif
