// The line of a network address on POSIX sockets: "tcp:" and "rfc2217:" connect (and connect again, backing off,
// when the connection drops), "listen:" takes one master's connection at a time. Everything runs on the owner's
// thread, the connection read straight from the thread's wake-up as a device is.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/message_language.h"
#include "platform/line_address.h"
#include "platform/line_event_dispatcher.h"
#include "platform/pending_output.h"
#include "platform/posix_port.h"
#include "platform/rfc2217_client.h"
#include "platform/serial_comm.h"
#include "platform/serial_line.h"
#include "platform/socket_ops.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadChunk = 4096;
// The pause before connecting again: doubled after every failure, from the first to the last.
constexpr std::chrono::milliseconds kFirstRetry = 100ms;
constexpr std::chrono::milliseconds kLastRetry = 5s;
// A connection not made by then is given up and tried again.
constexpr std::chrono::milliseconds kConnectLimit = 3s;

QString ClosedByFarEnd() {
    return InMessageLanguage(QStringLiteral("the far end closed it"), QStringLiteral("дальний конец закрыл его"));
}

// A descriptor read when it is readable: straight from the line dispatcher's wake-up where the thread runs it, else
// through a socket notifier.
class TReadWatch {
public:
    TReadWatch(QObject& owner, std::function<void()> on_readable)
        : handler(std::move(on_readable)), notifier(new QSocketNotifier(QSocketNotifier::Read, &owner)) {
        QObject::connect(notifier, &QSocketNotifier::activated, [this] { handler(); });
    }
    ~TReadWatch() {
        Stop();
        delete notifier;
    }
    TReadWatch(const TReadWatch&) = delete;
    TReadWatch& operator=(const TReadWatch&) = delete;

    void Start(int watched) {
        Stop();
        fd = watched;
        direct = WatchReadable(fd, handler);
        if (!direct) {
            notifier->setSocket(fd);
            notifier->setEnabled(true);
        }
    }
    void Stop() {
        if (fd < 0) {
            return;
        }
        if (direct) {
            UnwatchReadable(fd);
        }
        notifier->setEnabled(false);
        fd = -1;
        direct = false;
    }

private:
    std::function<void()> handler;
    QSocketNotifier* notifier;
    int fd = -1;
    bool direct = false;
};

class TSocketLine final : public TSerialLine {
public:
    TSocketLine(QObject& owner, THandlers line_handlers);
    ~TSocketLine() override;

    void Open(const QString& entry) override;
    void Close() override;
    bool IsOpen() const override { return opened; }
    bool IsConnected() const override { return connection >= 0 && !connecting; }
    bool BytesArePlain() const override { return true; }
    std::optional<QString> Write(std::string_view data, int wait_msecs) override;
    QString MasterPath() const override { return listening_on; }

private:
    // Connecting lines ("tcp:", "rfc2217:").
    void StartConnecting();
    void ConnectAgainLater();
    void HandleRetryTimer();
    void FinishConnecting();
    // A listening line.
    void HandleAcceptable();
    // Either.
    void TakeConnection(int fd);
    void HandleReadable();
    void HandleWritable();
    // Hands what was read on as data and breaks; false when a handler closed or destroyed the line meanwhile.
    bool Deliver(std::string_view raw);
    bool DeliverTelnet(std::string_view raw);
    void Drop(const QString& reason);
    void CloseConnection();
    // Sends what waits, then the bytes, waiting at most the given time for room; the system's words on a failure.
    std::optional<QString> Send(std::string_view bytes, int wait_msecs);
    bool StillCurrent(const std::weak_ptr<bool>& alive_check, std::uint64_t serial) const;

    THandlers handlers;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // false once destroyed, for a handler's caller
    QSocketNotifier* writable;
    QTimer* retry_timer;
    TReadWatch listener_watch;
    TReadWatch connection_watch;

    QString entry_text; // the address as given: the sentences name it
    TNetworkAddress address;
    std::vector<TSocketAddress> targets; // where a connecting line connects, tried in turn
    std::size_t next_target = 0;
    std::chrono::milliseconds retry_wait = kFirstRetry;
    bool opened = false;
    int listener = -1;
    int connection = -1;
    bool connecting = false;
    std::uint64_t connection_serial = 0; // counts connections taken and closed; a delivery under way compares it
    QString peer;
    QString listening_on;

    std::optional<TRfc2217Client> telnet; // rfc2217: only
    TRfc2217Client::TReceived telnet_received;
    std::string escaped; // a write's data with IAC doubled
    std::array<char, kReadChunk> buffer{};
    TPendingOutput output{SendWhatFits}; // what the socket had no room for yet
};

TSocketLine::TSocketLine(QObject& owner, THandlers line_handlers)
    : handlers(std::move(line_handlers)), writable(new QSocketNotifier(QSocketNotifier::Write, &owner)),
      retry_timer(new QTimer(&owner)), listener_watch(owner, [this] { HandleAcceptable(); }),
      connection_watch(owner, [this] { HandleReadable(); }) {
    QObject::connect(writable, &QSocketNotifier::activated, [this] { HandleWritable(); });
    retry_timer->setSingleShot(true);
    QObject::connect(retry_timer, &QTimer::timeout, [this] { HandleRetryTimer(); });
}

TSocketLine::~TSocketLine() {
    *alive = false;
    Close();
    delete writable;
    delete retry_timer;
}

void TSocketLine::Open(const QString& entry) {
    const auto parsed = ParseNetworkAddress(entry.toStdString());
    if (const auto* fault = std::get_if<TAddressFault>(&parsed)) {
        throw TSerialError(AddressFaultText(entry, *fault).toStdString());
    }
    entry_text = entry;
    address = std::get<TNetworkAddress>(parsed);
    std::vector<TSocketAddress> resolved = ResolveHost(entry, address);
    if (address.scheme == TNetworkScheme::Listen) {
        listener = ListenOn(entry, resolved.front());
        listening_on = LocalAddressText(listener);
        listener_watch.Start(listener);
    } else {
        targets = std::move(resolved);
        next_target = 0;
        retry_wait = kFirstRetry;
        if (address.scheme == TNetworkScheme::Rfc2217) {
            telnet.emplace();
        }
        // A server that is not there yet (an emulator still starting) is no failure: the line tries on.
        StartConnecting();
    }
    opened = true;
}

void TSocketLine::Close() {
    retry_timer->stop();
    CloseConnection();
    listener_watch.Stop();
    if (listener >= 0) {
        ::close(listener);
        listener = -1;
    }
    listening_on.clear();
    targets.clear();
    telnet.reset();
    opened = false;
}

void TSocketLine::CloseConnection() {
    if (connection < 0) {
        return;
    }
    connection_watch.Stop();
    writable->setEnabled(false);
    ::close(connection);
    connection = -1;
    connecting = false;
    ++connection_serial;
    peer.clear();
    output.Clear();
}

void TSocketLine::StartConnecting() {
    const TSocketAddress& target = targets.at(next_target);
    next_target = (next_target + 1) % targets.size();
    const int fd = StartConnect(target);
    if (fd < 0) {
        ConnectAgainLater();
        return;
    }
    connection = fd;
    connecting = true;
    writable->setSocket(fd);
    writable->setEnabled(true);
    retry_timer->start(kConnectLimit);
}

void TSocketLine::ConnectAgainLater() {
    retry_timer->start(retry_wait);
    retry_wait = std::min(retry_wait * 2, kLastRetry);
}

void TSocketLine::HandleRetryTimer() {
    if (connecting) {
        CloseConnection(); // no answer in time: given up, and tried again later
        ConnectAgainLater();
        return;
    }
    StartConnecting();
}

void TSocketLine::FinishConnecting() {
    writable->setEnabled(false);
    if (const int error = ConnectOutcome(connection); error != 0) {
        CloseConnection();
        ConnectAgainLater();
        return;
    }
    retry_timer->stop();
    retry_wait = kFirstRetry;
    connecting = false;
    const int fd = std::exchange(connection, -1);
    TakeConnection(fd);
}

void TSocketLine::HandleAcceptable() {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return; // none waiting (EAGAIN), or one that went before it was taken
        }
        const QString old_peer = peer;
        const bool replacing = connection >= 0;
        CloseConnection();
        TakeConnection(fd);
        if (replacing) {
            const std::weak_ptr<bool> alive_check = alive;
            handlers.notice(socket_texts::MasterReplaced(entry_text, old_peer, peer));
            if (alive_check.expired() || !*alive_check.lock()) {
                return;
            }
        }
    }
}

void TSocketLine::TakeConnection(int fd) {
    connection = fd;
    ++connection_serial;
    SetUpConnection(fd);
    peer = PeerAddressText(fd);
    writable->setSocket(fd);
    connection_watch.Start(fd);
    if (telnet) {
        telnet->Reset();
        static_cast<void>(Send(TRfc2217Client::Greeting(), 0));
    }
}

void TSocketLine::HandleReadable() {
    for (;;) {
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            AcknowledgeQuickly(connection);
            if (!Deliver(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                return; // closed or destroyed by a handler
            }
            if (static_cast<std::size_t>(got) < buffer.size()) {
                return;
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            Drop(got == 0 ? ClosedByFarEnd() : SystemErrorText(errno));
            return;
        }
    }
}

bool TSocketLine::StillCurrent(const std::weak_ptr<bool>& alive_check, std::uint64_t serial) const {
    const std::shared_ptr<bool> still = alive_check.lock();
    return still && *still && connection_serial == serial && connection >= 0;
}

bool TSocketLine::Deliver(std::string_view raw) {
    if (!telnet) {
        return handlers.received(raw);
    }
    return DeliverTelnet(raw);
}

bool TSocketLine::DeliverTelnet(std::string_view raw) {
    telnet_received.Clear();
    telnet->Feed(raw, telnet_received);
    if (!telnet_received.answer.empty()) {
        static_cast<void>(Send(telnet_received.answer, 0)); // a failure shows on the next read
    }
    const std::weak_ptr<bool> alive_check = alive;
    const std::uint64_t serial = connection_serial;
    const std::string_view data = telnet_received.data;
    std::size_t from = 0;
    for (const std::size_t at : telnet_received.breaks_at) {
        if (at > from && !handlers.received(data.substr(from, at - from))) {
            return false;
        }
        from = at;
        handlers.break_seen();
        if (!StillCurrent(alive_check, serial)) {
            return false;
        }
    }
    return from >= data.size() || handlers.received(data.substr(from));
}

void TSocketLine::Drop(const QString& reason) {
    const QString sentence = socket_texts::ConnectionDropped(entry_text, peer, reason);
    CloseConnection();
    if (address.scheme != TNetworkScheme::Listen) {
        ConnectAgainLater(); // a listening line waits for its next master as it is
    }
    handlers.notice(sentence);
}

std::optional<QString> TSocketLine::Write(std::string_view data, int wait_msecs) {
    if (data.empty() || !IsConnected()) {
        return std::nullopt; // no master to hear it
    }
    std::string_view bytes = data;
    if (telnet) {
        escaped.clear();
        TRfc2217Client::Escape(data, escaped);
        bytes = escaped;
    }
    if (std::optional<QString> failure = Send(bytes, wait_msecs)) {
        // The caller reports the failed write; the line takes its next connection without a second report.
        CloseConnection();
        if (address.scheme != TNetworkScheme::Listen) {
            ConnectAgainLater();
        }
        return failure;
    }
    return std::nullopt;
}

std::optional<QString> TSocketLine::Send(std::string_view bytes, int wait_msecs) {
    if (std::optional<QString> failure = output.Write(connection, bytes, wait_msecs)) {
        return failure;
    }
    writable->setEnabled(output.Waiting());
    return std::nullopt;
}

void TSocketLine::HandleWritable() {
    if (connecting) {
        FinishConnecting();
        return;
    }
    if (output.Flush(connection)) {
        output.Clear(); // the connection failed under a write in the background: the read reports it
    }
    writable->setEnabled(output.Waiting());
}

} // namespace

std::unique_ptr<TSerialLine> MakeNetworkLine(QObject& owner, TSerialLine::THandlers handlers) {
    return std::make_unique<TSocketLine>(owner, std::move(handlers));
}
