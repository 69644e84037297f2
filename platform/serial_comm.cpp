#include "platform/serial_comm.h"

#include "base/message_language.h"

#include <QPointer>

#include "platform/port_names.h"
#include "platform/serial_line.h"

namespace {

// How long a write may wait for room in the driver's queue before the rest goes on in the background.
constexpr int kWriteWaitMsecs = 1000;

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
    return reason.isEmpty() ? InMessageLanguage(QStringLiteral("Cannot open the port %1."),
                                                QStringLiteral("Не удалось открыть порт %1."))
                                  .arg(device)
                            : InMessageLanguage(QStringLiteral("Cannot open the port %1: %2"),
                                                QStringLiteral("Не удалось открыть порт %1: %2"))
                                  .arg(device, reason);
}

TSerialComm::TSerialComm(QObject* parent) : QObject(parent) {
    device = QString::fromStdString(PortNumberDevice(1, HostPortStyle()));
    TSerialLine::THandlers handlers;
    handlers.received = [this](std::string_view raw) { return DeliverRaw(raw); };
    handlers.break_seen = [this] { ReportBreak(); };
    handlers.lost = [this](const QString&) { DropLostDevice(); };
    line = MakeSerialLine(*this, std::move(handlers));
}

TSerialComm::~TSerialComm() {
    Close();
}

void TSerialComm::SetDevice(const QString& device_name) {
    if (line->IsOpen()) {
        throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot change the port %1 to %2 while it is open"),
                                                  QStringLiteral("Нельзя сменить порт %1 на %2, пока он открыт"))
                                    .arg(device, device_name)));
    }
    device = device_name;
}

bool TSerialComm::IsOpen() const {
    return line->IsOpen();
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
    line->Open(device);
    ++session;
    decoder.Reset();
    received.clear();
    loss_reported = false;
}

void TSerialComm::Close() {
    line->Close();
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
    const quint64 current = session;
#ifndef Q_OS_WIN
    // Without an FF byte there is nothing for the decoder to undo: the bytes are data as they came.
    if (!raw.empty() && !decoder.Pending() && raw.find('\xFF') == std::string_view::npos) {
        received.append(raw);
        QPointer<TSerialComm> self(this);
        ReportData();
        return !self.isNull() && session == current;
    }
    const std::vector<TLinePiece> pieces = decoder.Feed(raw);
#else
    const std::vector<TLinePiece> pieces{TLinePiece{false, ByteString(raw)}};
#endif
    QPointer<TSerialComm> self(this);
    for (const TLinePiece& piece : pieces) {
        if (piece.is_break) {
            ReportBreak();
        } else {
            received += piece.data;
            ReportData();
        }
        if (self.isNull() || session != current) {
            return false; // the handler closed or destroyed the port
        }
    }
    return true;
}

void TSerialComm::ReportData() {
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
    Close();
    if (report) {
        emit ErrorOccurred(
            InMessageLanguage(QStringLiteral("The port %1 is no longer available: the device was disconnected"),
                              QStringLiteral("Порт %1 больше не доступен: устройство отключено"))
                .arg(device));
    }
}
