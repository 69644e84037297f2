#include "control/http/http_connection.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTcpSocket>

namespace {

// After a refusal, what the client still sends is read and dropped for a while, so that it can read the refusal
// before the connection closes: a socket closed with bytes unread resets the connection, and the answer with it.
constexpr int kLingerMsecs = 1'000;
constexpr qint64 kLingerBytes = qint64{1024} * 1024;

// Answers a client leaves unread beyond this stop the connection from reading further requests until they drain.
constexpr qint64 kMostUnsent = qint64{1024} * 1024;

// Sent with every answer: the page and the interface are the same origin's, nothing is loaded from elsewhere, no
// inline script runs, a media type is never guessed, no address leaks to another site, nothing is cached.
const std::pair<const char*, const char*> kEveryAnswer[] = {
    {"Content-Security-Policy", "default-src 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

QByteArray ErrorBody(const QString& text) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

} // namespace

THttpConnection::THttpConnection(QTcpSocket* client, THttpHooks server_hooks, THttpTimeouts limits, QObject* parent)
    : QObject(parent), socket(client), hooks(std::move(server_hooks)), timeouts(limits) {
    socket->setParent(this);
    // Nothing beyond a whole head and a little more is taken off the network before it has been looked at.
    socket->setReadBufferSize(THttpLimits::kHead + 1024);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &THttpConnection::TimedOut);
    connect(socket, &QTcpSocket::readyRead, this, &THttpConnection::ProcessInput);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (phase == TPhase::Head && timer_kind == TTimer::Idle) {
            ArmTimer(TTimer::Idle); // a client that reads is not idle
        }
        if (phase == TPhase::Head && socket->bytesToWrite() <= kMostUnsent) {
            ProcessInput();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, &THttpConnection::Finish);
    ArmTimer(TTimer::Idle);
    QMetaObject::invokeMethod(this, &THttpConnection::ProcessInput, Qt::QueuedConnection);
}

void THttpConnection::ProcessInput() {
    if (phase == TPhase::Closing) {
        Discard();
        return;
    }
    if (processing) {
        return;
    }
    processing = true;
    while ((phase == TPhase::Head || phase == TPhase::Body) && socket->bytesToWrite() <= kMostUnsent) {
        if (phase == TPhase::Head && !ReadHead()) {
            break;
        }
        if (phase == TPhase::Body && !ReadBody()) {
            break;
        }
        if (phase != TPhase::Body) {
            break;
        }
        // The request is whole: the handler has it, and the connection waits for its answer.
        phase = TPhase::Waiting;
        timer.stop();
        const THttpRequest whole = std::move(request);
        request = THttpRequest();
        keeps_alive = whole.KeepsAlive();
        without_body = whole.method == THttpMethod::Head;
        hooks.handle(*this, whole);
    }
    processing = false;
}

// True when the head has been read off the socket and the body is to come.
bool THttpConnection::ReadHead() {
    const QByteArray received = socket->peek(socket->bytesAvailable());
    if (received.isEmpty()) {
        return false;
    }
    if (timer_kind != TTimer::Request) {
        ArmTimer(TTimer::Request);
    }
    const auto end = FindHeadEnd(received);
    if (const auto* refusal = std::get_if<THttpRefusal>(&end)) {
        Refuse(*refusal);
        return false;
    }
    const qsizetype head_size = std::get<qsizetype>(end);
    if (head_size == 0) {
        return false;
    }
    auto parsed = ParseHead(QByteArrayView(received).first(head_size));
    if (const auto* refusal = std::get_if<THttpRefusal>(&parsed)) {
        Refuse(*refusal);
        return false;
    }
    request = std::move(std::get<THttpRequest>(parsed));
    if (request.AsksForWebSocket() && hooks.upgrade) {
        std::optional<THttpAnswer> refused = hooks.upgrade(*this, request);
        if (!refused) {
            return false; // the socket has been taken, its handshake unread
        }
        socket->read(head_size);
        refused->close = true;
        phase = TPhase::Waiting;
        Answer(*refused);
        return false;
    }
    socket->read(head_size);
    if (request.expects_continue) {
        if (std::optional<THttpAnswer> refused = hooks.refuse_head ? hooks.refuse_head(request) : std::nullopt) {
            refused->close = true; // the body may still come: dropped while the connection lingers
            phase = TPhase::Waiting;
            Answer(*refused);
            return false;
        }
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    phase = TPhase::Body;
    return true;
}

// True when the whole body has arrived.
bool THttpConnection::ReadBody() {
    const qint64 missing = request.content_length - request.body.size();
    if (missing > 0 && socket->bytesAvailable() > 0) {
        request.body += socket->read(std::min(missing, socket->bytesAvailable()));
    }
    return request.body.size() == request.content_length;
}

void THttpConnection::Answer(const THttpAnswer& answer) {
    if (phase != TPhase::Waiting) {
        return;
    }
    const bool closing = answer.close || !keeps_alive;
    Write(answer, closing);
    keeps_alive = true;
    without_body = false;
    if (closing) {
        Close(answer.close);
        return;
    }
    phase = TPhase::Head;
    ArmTimer(TTimer::Idle);
    if (!processing) {
        // Requests sent ahead may be waiting in the socket already, with no readyRead to come for them.
        QMetaObject::invokeMethod(this, &THttpConnection::ProcessInput, Qt::QueuedConnection);
    }
}

// A refused request may still be arriving: the connection lingers, dropping what comes, before it closes.
void THttpConnection::Close(bool linger) {
    phase = TPhase::Closing;
    if (!linger) {
        Hangup();
        return;
    }
    linger_left = kLingerBytes;
    timer_kind = TTimer::Linger;
    timer.start(kLingerMsecs);
    Discard();
}

void THttpConnection::Discard() {
    if (timer_kind != TTimer::Linger) {
        return;
    }
    while (socket->bytesAvailable() > 0 && linger_left > 0) {
        linger_left -= socket->skip(std::min(socket->bytesAvailable(), linger_left));
    }
    if (linger_left <= 0) {
        Hangup();
    }
}

// Closes once the answers have gone; a client that does not take them within the idle time is cut off.
void THttpConnection::Hangup() {
    ArmTimer(TTimer::Idle);
    socket->disconnectFromHost();
}

void THttpConnection::Refuse(const THttpRefusal& refusal) {
    phase = TPhase::Waiting;
    Answer(THttpAnswer{refusal.status, QByteArrayLiteral("application/json"), ErrorBody(refusal.text), {}, true});
}

QTcpSocket* THttpConnection::TakeSocket() {
    QTcpSocket* taken = socket;
    disconnect(taken, nullptr, this, nullptr);
    taken->setParent(nullptr);
    taken->setReadBufferSize(0);
    socket = nullptr;
    phase = TPhase::Done;
    timer.stop();
    QMetaObject::invokeMethod(
        this, [this] { emit Finished(this); }, Qt::QueuedConnection);
    return taken;
}

void THttpConnection::Write(const THttpAnswer& answer, bool closing) {
    QByteArray head = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(static_cast<int>(answer.status)) + ' ' +
                      ReasonPhrase(answer.status) + "\r\n";
    if (!answer.content_type.isEmpty()) {
        head += "Content-Type: " + answer.content_type + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : kEveryAnswer) {
        head += QByteArray(name) + ": " + value + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (closing) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    if (!without_body) {
        head += answer.body;
    }
    socket->write(head);
}

void THttpConnection::ArmTimer(TTimer kind) {
    timer_kind = kind;
    timer.start(kind == TTimer::Request ? timeouts.request_msecs : timeouts.idle_msecs);
}

void THttpConnection::TimedOut() {
    if (timer_kind == TTimer::Linger) {
        Hangup();
        return;
    }
    if (timer_kind == TTimer::Request && phase != TPhase::Closing) {
        Refuse(THttpRefusal{
            THttpStatus::RequestTimeout,
            QStringLiteral("The request did not arrive whole within %1 s.").arg(timeouts.request_msecs / 1000.0)});
        return;
    }
    socket->abort(); // idle, or a client that does not read what it was sent
}

void THttpConnection::Finish() {
    if (phase == TPhase::Done) {
        return;
    }
    phase = TPhase::Done;
    timer.stop();
    emit Finished(this);
}
