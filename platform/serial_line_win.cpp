#include "platform/serial_line_win.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include <QDeadlineTimer>
#include <QObject>
#include <QWinEventNotifier>

#include "base/message_language.h"
#include "platform/port_names.h"
#include "platform/serial_comm.h"
#include "platform/win_comm_calls.h"

namespace {

// Read at most this much at a time: far more than a request, so that one read takes whatever has come.
constexpr DWORD kReadChunk = 4096;
// The driver's queues, each way.
constexpr DWORD kQueueSize = 4096;
// When the port cannot report events, a read waits on it: it ends this long after the last byte of a burst.
constexpr DWORD kReadGapMsecs = 1;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString SystemText(DWORD error) {
    return qt_error_string(static_cast<int>(error)).trimmed();
}

[[noreturn]] void ThrowSetupFailure(const QString& device, DWORD error) {
    throw TSerialError(Utf8(InMessageLanguage(QStringLiteral("Cannot set up the port %1: %2"),
                                              QStringLiteral("Не удалось настроить порт %1: %2"))
                                .arg(device, SystemText(error))));
}

// Why the port could not be opened, from the system's error code. Windows refuses a port that another program
// has open with "access denied".
TPortOpenFailure OpenFailure(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return TPortOpenFailure::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return TPortOpenFailure::InUse;
    default:
        return TPortOpenFailure::Other;
    }
}

// The link's settings: 57600 baud 8N1, every byte passed through (binary, no parity check, no NUL stripping, no
// error character), no flow control either way, DTR off and RTS on, as the module's own line has them; a line error
// does not stop reading and writing.
void SetLinkSettings(DCB& settings) {
    settings.DCBlength = sizeof(DCB);
    settings.BaudRate = CBR_57600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
}

// One overlapped operation of the port: its OVERLAPPED, the manual-reset event the system signals when the
// operation completes, and the notifier that brings that completion to the owner's thread.
class TOverlappedSlot {
public:
    TOverlappedSlot(QObject& owner, const std::function<void()>& completed)
        : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), notifier(new QWinEventNotifier(event, &owner)) {
        notifier->setEnabled(false);
        QObject::connect(notifier, &QWinEventNotifier::activated, [completed] { completed(); });
    }
    // The line may close from inside a completion's handler, while the notifier is still delivering it.
    ~TOverlappedSlot() {
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::CloseHandle(event);
    }
    TOverlappedSlot(const TOverlappedSlot&) = delete;
    TOverlappedSlot& operator=(const TOverlappedSlot&) = delete;

    // A fresh OVERLAPPED for the next operation, its event cleared and watched.
    OVERLAPPED* Begin() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        ::ResetEvent(event);
        notifier->setEnabled(true);
        pending = true;
        return &overlapped;
    }
    // The operation is over: its event no longer wakes the owner.
    void End() {
        pending = false;
        notifier->setEnabled(false);
        ::ResetEvent(event);
    }
    OVERLAPPED* Overlapped() { return &overlapped; }
    HANDLE Event() const { return event; }
    bool Pending() const { return pending; }

private:
    OVERLAPPED overlapped{};
    HANDLE event;
    QWinEventNotifier* notifier;
    bool pending = false;
};

// The port's handle with overlapped calls, on the owner's thread. The port reports a received byte and a break as
// events (WaitCommEvent); at each one the port's state (ClearCommError) tells whether a break came, and what waits
// in its queue is read at once, so a request is handed on as it arrives. A port that cannot report events (Wine's
// on a pseudo-terminal) is read instead with a read always waiting on it, which ends a moment after a burst's last
// byte; its state is read whenever a read ends. Output goes out one overlapped write at a time; what comes meanwhile
// waits behind it in order.
class TWinSerialLine final : public TSerialLine {
public:
    TWinSerialLine(QObject& line_owner, THandlers line_handlers, std::shared_ptr<TWinCommCalls> comm_calls)
        : owner(line_owner), handlers(std::move(line_handlers)), calls(std::move(comm_calls)) {}
    ~TWinSerialLine() override { Close(); }

    void Open(const QString& device) override;
    void Close() override;
    bool IsOpen() const override { return port != INVALID_HANDLE_VALUE; }
    std::optional<QString> Write(std::string_view data, int wait_msecs) override;

private:
    void ConfigurePort(const QString& device);
    bool SetReadTimeouts(DWORD gap, DWORD events);
    void StartEventWait();
    void HandleCommEvent();
    // After an event: reports a break, then reads and hands on what waits in the queue; false when the line was
    // closed or lost meanwhile.
    bool TakeWhatCame();
    void ReadOutOfEvents();
    void StartRead();
    void HandleReadDone();
    // The port's state: true when a break came since it was last read; the bytes waiting in the queue.
    bool BreakCame(DWORD& queued);
    void StartWrite();
    void HandleWriteDone();
    // Waits for an operation under way to end (after CancelIo), so that the system no longer touches its buffer.
    void FinishCancelled(TOverlappedSlot& slot);
    void ReportLoss(DWORD error);

    // The three operations a port has under way at most, made with each opening and gone with its close, so that a
    // closed line holds no event and no notifier of the system's.
    struct TSlots {
        TSlots(QObject& owner, TWinSerialLine& line)
            : read(owner, [&line] { line.HandleReadDone(); }), event(owner, [&line] { line.HandleCommEvent(); }),
              write(owner, [&line] { line.HandleWriteDone(); }) {}
        TOverlappedSlot read;
        TOverlappedSlot event;
        TOverlappedSlot write;
    };

    QObject& owner;
    THandlers handlers;
    std::shared_ptr<TWinCommCalls> calls;
    HANDLE port = INVALID_HANDLE_VALUE;
    std::unique_ptr<TSlots> operations;
    std::array<char, kReadChunk> buffer{};
    DWORD comm_events = 0;
    bool events_seen = false;             // the port reported an event in this opening: it can report them
    std::string in_flight;                // the bytes of the write under way
    std::string waiting;                  // output behind it
    std::optional<QString> write_failure; // why the last write failed, until Write reports it
    bool loss_reported = false;
};

void TWinSerialLine::Open(const QString& device) {
    if (PtyEntryOf(device.toStdString())) {
        throw TSerialError(
            Utf8(InMessageLanguage(QStringLiteral("The port %1 asks for a pseudo-terminal, which Windows does not "
                                                  "have: give a COM port."),
                                   QStringLiteral("Порт %1 — псевдотерминал, а в Windows их нет: укажите порт COM."))
                     .arg(device)));
    }
    const std::wstring file_name = PortFileName(device);
    const HANDLE opened = calls->OpenPort(file_name.c_str());
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = calls->GetLastError();
        throw TSerialError(Utf8(PortOpenErrorText(device, OpenFailure(error), SystemText(error))));
    }
    port = opened;
    operations = std::make_unique<TSlots>(owner, *this);
    try {
        ConfigurePort(device);
    } catch (...) {
        calls->CloseHandle(port);
        port = INVALID_HANDLE_VALUE;
        operations.reset();
        throw;
    }
    loss_reported = false;
    events_seen = false;
    write_failure.reset();
    in_flight.clear();
    waiting.clear();
    StartEventWait();
}

void TWinSerialLine::ConfigurePort(const QString& device) {
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    if (!calls->GetCommState(port, &settings)) {
        ThrowSetupFailure(device, calls->GetLastError());
    }
    SetLinkSettings(settings);
    // Reads take what waits and return at once; the events tell when there is something.
    if (!calls->SetupComm(port, kQueueSize, kQueueSize) || !calls->SetCommState(port, &settings) ||
        !SetReadTimeouts(MAXDWORD, EV_RXCHAR | EV_BREAK)) {
        ThrowSetupFailure(device, calls->GetLastError());
    }
    // What came in before the line was set up belongs to no request of ours; a break noted then neither.
    calls->PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    DWORD queued = 0;
    BreakCame(queued);
}

// The read time-outs: a gap of MAXDWORD alone makes a read return at once with what waits; a gap of a few
// milliseconds with no totals makes it wait for a first byte as long as it takes, then end at the gap.
bool TWinSerialLine::SetReadTimeouts(DWORD gap, DWORD events) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = gap;
    return calls->SetCommTimeouts(port, &timeouts) && calls->SetCommMask(port, events);
}

void TWinSerialLine::Close() {
    if (port == INVALID_HANDLE_VALUE) {
        return;
    }
    calls->CancelIo(port);
    FinishCancelled(operations->read);
    FinishCancelled(operations->event);
    FinishCancelled(operations->write);
    calls->CloseHandle(port);
    port = INVALID_HANDLE_VALUE;
    operations.reset();
    in_flight.clear();
    waiting.clear();
}

void TWinSerialLine::FinishCancelled(TOverlappedSlot& slot) {
    if (slot.Pending()) {
        DWORD transferred = 0;
        calls->GetOverlappedResult(port, slot.Overlapped(), &transferred, TRUE);
        slot.End();
    }
}

void TWinSerialLine::StartEventWait() {
    comm_events = 0;
    if (!calls->WaitCommEvent(port, &comm_events, operations->event.Begin()) &&
        calls->GetLastError() != ERROR_IO_PENDING) {
        const DWORD error = calls->GetLastError();
        operations->event.End();
        if (events_seen) {
            ReportLoss(error);
        } else {
            ReadOutOfEvents();
        }
    }
}

void TWinSerialLine::HandleCommEvent() {
    if (!operations || !operations->event.Pending()) {
        return;
    }
    DWORD unused = 0;
    if (!calls->GetOverlappedResult(port, operations->event.Overlapped(), &unused, FALSE)) {
        const DWORD error = calls->GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            return;
        }
        operations->event.End();
        if (events_seen) {
            ReportLoss(error);
        } else {
            ReadOutOfEvents(); // a port that cannot report events fails its first wait
        }
        return;
    }
    operations->event.End();
    events_seen = true;
    if (TakeWhatCame()) {
        StartEventWait();
    }
}

bool TWinSerialLine::TakeWhatCame() {
    for (;;) {
        DWORD queued = 0;
        if (BreakCame(queued)) {
            handlers.break_seen();
            if (!IsOpen()) {
                return false;
            }
        }
        if (queued == 0) {
            return true;
        }
        DWORD read = 0;
        OVERLAPPED* overlapped = operations->read.Begin();
        BOOL done = calls->ReadFile(port, buffer.data(), std::min(queued, kReadChunk), &read, overlapped);
        if (!done && calls->GetLastError() == ERROR_IO_PENDING) {
            done = calls->GetOverlappedResult(port, overlapped, &read, TRUE); // the bytes are there: at once
        }
        const DWORD error = done ? ERROR_SUCCESS : calls->GetLastError();
        operations->read.End();
        if (!done) {
            ReportLoss(error);
            return false;
        }
        if (read == 0) {
            return true;
        }
        if (!handlers.received(std::string_view(buffer.data(), read))) {
            return false; // the handler closed or destroyed the line
        }
    }
}

void TWinSerialLine::ReadOutOfEvents() {
    if (!SetReadTimeouts(kReadGapMsecs, EV_BREAK)) {
        ReportLoss(calls->GetLastError());
        return;
    }
    StartRead();
}

void TWinSerialLine::StartRead() {
    DWORD read = 0;
    if (!calls->ReadFile(port, buffer.data(), kReadChunk, &read, operations->read.Begin())) {
        const DWORD error = calls->GetLastError();
        if (error != ERROR_IO_PENDING) {
            operations->read.End();
            ReportLoss(error);
        }
    }
    // A read that ended at once has signalled its event too: HandleReadDone takes it from there, like any other.
}

void TWinSerialLine::HandleReadDone() {
    if (!operations || !operations->read.Pending()) {
        return;
    }
    DWORD read = 0;
    if (!calls->GetOverlappedResult(port, operations->read.Overlapped(), &read, FALSE)) {
        const DWORD error = calls->GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            return;
        }
        operations->read.End();
        ReportLoss(error);
        return;
    }
    operations->read.End();
    // A break came before these bytes, as far as the port's state tells.
    DWORD queued = 0;
    if (BreakCame(queued)) {
        handlers.break_seen();
        if (!IsOpen()) {
            return;
        }
    }
    if (read > 0 && !handlers.received(std::string_view(buffer.data(), read))) {
        return; // the handler closed or destroyed the line
    }
    StartRead();
}

bool TWinSerialLine::BreakCame(DWORD& queued) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!calls->ClearCommError(port, &errors, &status)) {
        queued = 0;
        return false;
    }
    queued = status.cbInQue;
    return (errors & CE_BREAK) != 0;
}

std::optional<QString> TWinSerialLine::Write(std::string_view data, int wait_msecs) {
    if (data.empty() || !IsOpen()) {
        return std::nullopt;
    }
    waiting.append(data);
    if (!operations->write.Pending()) {
        StartWrite();
    }
    const QDeadlineTimer deadline(wait_msecs);
    while (operations->write.Pending() && !deadline.hasExpired()) {
        if (::WaitForSingleObject(operations->write.Event(), static_cast<DWORD>(deadline.remainingTime())) !=
            WAIT_OBJECT_0) {
            break; // a write that merely does not complete in time goes on in the background
        }
        HandleWriteDone();
    }
    return std::exchange(write_failure, std::nullopt);
}

void TWinSerialLine::StartWrite() {
    if (waiting.empty()) {
        return;
    }
    in_flight = std::exchange(waiting, std::string());
    DWORD written = 0;
    if (!calls->WriteFile(port, in_flight.data(), static_cast<DWORD>(in_flight.size()), &written,
                          operations->write.Begin())) {
        const DWORD error = calls->GetLastError();
        if (error != ERROR_IO_PENDING) {
            operations->write.End();
            in_flight.clear();
            write_failure = SystemText(error);
        }
    }
}

void TWinSerialLine::HandleWriteDone() {
    if (!operations || !operations->write.Pending()) {
        return;
    }
    DWORD written = 0;
    if (!calls->GetOverlappedResult(port, operations->write.Overlapped(), &written, FALSE)) {
        const DWORD error = calls->GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            return;
        }
        write_failure = SystemText(error);
        waiting.clear();
    } else if (written < in_flight.size()) {
        // The driver took part of it (a write time-out): the rest goes first.
        waiting.insert(0, in_flight, written, std::string::npos);
    }
    operations->write.End();
    in_flight.clear();
    StartWrite();
}

void TWinSerialLine::ReportLoss(DWORD error) {
    if (loss_reported) {
        return;
    }
    loss_reported = true;
    handlers.lost(SystemText(error));
}

} // namespace

// Parsed by hand: a function-static QRegularExpression used on a module's thread keeps the process from ending
// under Wine (its teardown of the C++ runtime waits forever).
std::wstring PortFileName(const QString& device) {
    const QStringView number = QStringView(device).mid(3);
    const bool numbered = device.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && !number.isEmpty() &&
                          std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (numbered && number.toInt() >= 10) {
        return (QStringLiteral("\\\\.\\") + device).toStdWString();
    }
    return device.toStdWString();
}

std::unique_ptr<TSerialLine> MakeWinSerialLine(QObject& owner, TSerialLine::THandlers handlers,
                                               std::shared_ptr<TWinCommCalls> calls) {
    return std::make_unique<TWinSerialLine>(owner, std::move(handlers), std::move(calls));
}

std::unique_ptr<TSerialLine> MakeSerialLine(QObject& owner, TSerialLine::THandlers handlers) {
    return MakeWinSerialLine(owner, std::move(handlers), SystemCommCalls());
}
