/*
 * Runs one serial port for its owner on top of a TSerialLine, and words the errors an operator
 * sees. Received bytes reach DeliverRaw through the line's handlers; it separates breaks from
 * data, buffers the data and calls the owner's handler ahead of the signal. The session counter
 * guards that path: opening and closing change it, and it is compared after a handler has run, so
 * a delivery stops once the handler has closed the port. A failed write is thrown to the caller,
 * while a lost device closes the port and is reported by signal.
 */
#include "platform/serial_comm.h"

#include "base/message_language.h"

#include <QPointer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "platform/line_address.h"
#include "platform/port_names.h"
#include "platform/serial_line.h"

namespace {

// How long a write may wait for room in the driver's queue before the rest goes on in the background.
constexpr int kWriteWaitMsecs = 1000;

// The exception's text is a std::string, so the message goes into it as UTF-8.
std::string Utf8(const QString& text) {
    return text.toStdString();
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
    // Both values go in through one arg call, so a "%2" inside a device name is not taken for a
    // placeholder.
    return reason.isEmpty() ? InMessageLanguage(QStringLiteral("Cannot open the port %1."),
                                                QStringLiteral("Не удалось открыть порт %1."))
                                  .arg(device)
                            : InMessageLanguage(QStringLiteral("Cannot open the port %1: %2"),
                                                QStringLiteral("Не удалось открыть порт %1: %2"))
                                  .arg(device, reason);
}

// Goes from the cheapest test to the dearest: entries that are no device files are left to
// SameLine, then equal names settle it, and only then is the system asked about the files.
bool SameSerialDevice(const QString& first, const QString& second) {
    // Every bare "pty" is a line of its own; a pseudo-terminal's link is one line only under one name, and so is a
    // network address.
    const std::string first_entry = first.toStdString();
    const std::string second_entry = second.toStdString();
    if (PtyEntryOf(first_entry) || PtyEntryOf(second_entry) || IsNetworkEntry(first_entry) ||
        IsNetworkEntry(second_entry)) {
        return SameLine(first_entry, second_entry);
    }
    if (first == second) {
        return true;
    }
#ifdef Q_OS_WIN
    // Windows device names ignore case: "com3" and "COM3" are one port.
    return first.compare(second, Qt::CaseInsensitive) == 0;
#else
    struct stat first_file {};
    struct stat second_file {};
    if (::stat(first.toLocal8Bit().constData(), &first_file) != 0 ||
        ::stat(second.toLocal8Bit().constData(), &second_file) != 0) {
        // A path that cannot be looked up, such as one whose device is absent, counts as
        // different; equal names were settled above.
        return false;
    }
    if (first_file.st_dev == second_file.st_dev && first_file.st_ino == second_file.st_ino) {
        return true;
    }
    // Two device nodes with inodes of their own can still lead to one device, which shows in the
    // device number. Both must be character devices, as st_rdev identifies nothing for a regular
    // file.
    return S_ISCHR(first_file.st_mode) && S_ISCHR(second_file.st_mode) && first_file.st_rdev == second_file.st_rdev;
#endif
}

QString SameDeviceErrorText(const QString& device, int other_module, const QString& other_device) {
    return InMessageLanguage(
               QStringLiteral("The port %1 is the same device as module %2 (%3): each module needs a port of its own."),
               QStringLiteral("Порт %1 — то же устройство, что и у модуля %2 (%3): каждому модулю нужен свой порт."))
        .arg(device, QString::number(other_module), other_device);
}

TSerialComm::TSerialComm(QObject* parent) : QObject(parent) {
    // Port 1 of the host's style until SetDevice is called: "COM1" or "/dev/ttyS0".
    device = QString::fromStdString(PortNumberDevice(1, HostPortStyle()));
    line = MakeSerialLine(*this, LineHandlers());
}

// The handlers hold a bare `this`, which suits a line this object owns. They are built anew for
// each line, so a replaced line reports to the same methods.
TSerialLine::THandlers TSerialComm::LineHandlers() {
    TSerialLine::THandlers handlers;
    handlers.received = [this](std::string_view raw) { return DeliverRaw(raw); };
    handlers.break_seen = [this] { ReportBreak(); };
    handlers.lost = [this](const QString&) { DropLostDevice(); };
    handlers.notice = [this](const QString& sentence) { emit LineNotice(sentence); };
    return handlers;
}

TSerialComm::~TSerialComm() {
    Close();
}

void TSerialComm::SetDevice(const QString& device_name) {
    // The refusal comes before anything changes: replacing the line below would otherwise destroy
    // one that is open.
    if (line->IsOpen()) {
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot change the port %1 to %2 while it is open"),
                                                  QStringLiteral("Нельзя сменить порт %1 на %2, пока он открыт"))
                                    .arg(device, device_name)));
    }
    const bool network = IsNetworkEntry(device_name.toStdString());
    // A line is made anew only when the kind changes; going from one device to another keeps it,
    // since the name is handed over at Open. The flag must change together with the line, or a
    // later call would keep the wrong kind.
    if (network != network_line) {
        line = network ? MakeNetworkLine(*this, LineHandlers()) : MakeSerialLine(*this, LineHandlers());
        network_line = network;
    }
    device = device_name;
}

bool TSerialComm::IsOpen() const {
    return line->IsOpen();
}

bool TSerialComm::IsConnected() const {
    return line->IsConnected();
}

QString TSerialComm::MasterPath() const {
    return line->MasterPath();
}

void TSerialComm::Open() {
    if (line->IsOpen()) {
        throw TSerialError(
            Utf8(InMessageLanguage(QStringLiteral("The port %1 is already open"), QStringLiteral("Порт %1 уже открыт"))
                     .arg(device)));
    }
    // Comes first because it may throw: the session count and the buffer are then left as they
    // were.
    line->Open(device);
    ++session;
    // A marked sequence that an earlier session left half read must not join with the first bytes
    // of this one.
    decoder.Reset();
    received.clear();
    loss_reported = false;
}

void TSerialComm::Close() {
    line->Close();
    // A new session even when nothing was open: a delivery under way (a handler closing the port) stops at once.
    ++session;
    // Data not yet read is dropped here, so an owner that wants it must read before closing.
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
    // The swap has put the caller's old bytes into this port's buffer; left there, they would be
    // handed out later as received data.
    received.clear();
}

void TSerialComm::WriteText(const ByteString& data) {
    if (!line->IsOpen()) {
        throw TSerialError(
            Utf8(InMessageLanguage(QStringLiteral("The port %1 is not open"), QStringLiteral("Порт %1 не открыт"))
                     .arg(device)));
    }
    if (const std::optional<QString> failure = line->Write(data, kWriteWaitMsecs)) {
        // This error already tells the operator that the port is failing; a hang-up noticed after it closes the
        // port without a second report.
        loss_reported = true;
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot write to the port %1: %2"),
                                                  QStringLiteral("Ошибка записи в порт %1: %2"))
                                    .arg(device, *failure)));
    }
}

bool TSerialComm::DeliverRaw(std::string_view raw) {
    // Remembered so that a close is noticed even when the handler opens the port again: session 4
    // becomes 5 at Close and 6 at Open, and the old delivery still stops although the port is
    // open.
    const quint64 current = session;
#ifndef Q_OS_WIN
    // Without an FF byte there is nothing for the decoder to undo: the bytes are data as they came.
    // Nor in the bytes of a socket, which no terminal driver marked.
    if (!raw.empty() && !decoder.Pending() && (line->BytesArePlain() || raw.find('\xFF') == std::string_view::npos)) {
        // Appended, not assigned: bytes the owner has not read yet stay ahead of the new ones.
        received.append(raw);
        QPointer<TSerialComm> self(this);
        ReportData();
        return !self.isNull() && session == current;
    }
    const std::vector<TLinePiece> pieces = decoder.Feed(raw);
#else
    // On Windows the bytes hold no break marks to undo, so an FF is plain data; breaks come
    // through the line's break_seen handler instead.
    const std::vector<TLinePiece> pieces{TLinePiece{false, ByteString(raw)}};
#endif
    QPointer<TSerialComm> self(this);
    for (const TLinePiece& piece : pieces) {
        if (piece.is_break) {
            ReportBreak();
        } else {
            // Added piece by piece, so that data after a break is not yet readable when that break
            // is reported.
            received += piece.data;
            ReportData();
        }
        // The pointer is tested first, because `session` is a member and may not be read once the
        // object is gone. The signals can close or destroy the port too, so this check is needed
        // besides the one in CallOwnHandler.
        if (self.isNull() || session != current) {
            return false; // the handler closed or destroyed the port
        }
    }
    return true;
}

void TSerialComm::ReportData() {
    // The signal is skipped when the owner's handler closed or destroyed the port: there would be
    // no data left to announce, or no object to emit from.
    if (CallOwnHandler(receive_handlers.data)) {
        emit RxChar();
    }
}

void TSerialComm::ReportBreak() {
    if (CallOwnHandler(receive_handlers.line_break)) {
        emit BreakDetected();
    }
}

bool TSerialComm::CallOwnHandler(const std::function<void()>& handler) {
    if (!handler) {
        // No handler counts as success, so the signal still goes out to its receivers.
        return true;
    }
    const quint64 current = session;
    QPointer<TSerialComm> self(this);
    handler();
    return !self.isNull() && session == current;
}

void TSerialComm::DropLostDevice() {
    // The loss is reported once: not at all when a failing write has already told the operator.
    const bool report = !loss_reported;
    // Closing before the signal lets a receiver choose another device or open the port again at
    // once, which SetDevice and Open refuse while it is open.
    Close();
    if (report) {
        emit ErrorOccurred(
            InMessageLanguage(QStringLiteral("The port %1 is no longer available: the device was disconnected"),
                              QStringLiteral("Порт %1 больше не доступен: устройство отключено"))
                .arg(device));
    }
}
