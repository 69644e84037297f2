#include "control/http/http_connection.h"

#include <algorithm>
#include <chrono>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTcpSocket>

#include "control/http/tcp_stream.h"

namespace {

// After the last answer, what the client still sends is read and dropped for a while, until the client closes too:
// a connection closed with bytes unread is reset, and the answer with it, before the client has read it.
constexpr int kLingerMsecs = 1'000;
constexpr qint64 kLingerBytes = qint64{1024} * 1024;

// Nothing beyond a whole head and a little more is taken off the network before it has been looked at.
constexpr qsizetype kReadLimit = THttpLimits::kHead + 1024;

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

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

THttpConnection::THttpConnection(TTcpStream* client, THttpHooks server_hooks, THttpTimeouts limits, QObject* parent)
    : QObject(parent), stream(client), hooks(std::move(server_hooks)), timeouts(limits), last_received(Now()) {
    stream->setParent(this);
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &THttpConnection::TimedOut);
    connect(stream, &TTcpStream::BytesReceived, this, &THttpConnection::Received);
    connect(stream, &TTcpStream::BytesSent, this, &THttpConnection::ProcessInput);
    connect(stream, &TTcpStream::Closed, this, &THttpConnection::Finish);
    Update();
}

void THttpConnection::Received() {
    last_received = Now();
    ProcessInput();
}

void THttpConnection::ProcessInput() {
    if (processing || phase == TPhase::Done) {
        return;
    }
    if (phase == TPhase::Closing) {
        Drain();
        return;
    }
    processing = true;
    needs_bytes = false;
    while ((phase == TPhase::Head || phase == TPhase::Body) && stream->Unsent() <= kWriteBudget) {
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
        request_began.reset();
        const THttpRequest whole = std::move(request);
        request = THttpRequest();
        keeps_alive = whole.KeepsAlive();
        without_body = whole.method == THttpMethod::Head;
        hooks.handle(*this, whole);
        // One request a turn: the next one sent ahead waits for the event loop's next round, so that one client's
        // requests never hold the others' (nor their bytes, which are read as they come) back.
        if (phase == TPhase::Head) {
            QMetaObject::invokeMethod(this, &THttpConnection::ProcessInput, Qt::QueuedConnection);
        }
        break;
    }
    processing = false;
    if ((phase == TPhase::Head || phase == TPhase::Body) && needs_bytes && stream->PeerFinished()) {
        // Nothing more will come: every whole request has been answered, and half of one never will be.
        Close();
        return;
    }
    Update();
}

// True when the head has been taken and the body is to come.
bool THttpConnection::ReadHead() {
    const QByteArray& received = stream->Received();
    if (received.isEmpty()) {
        needs_bytes = true;
        return false;
    }
    if (!request_began) {
        request_began = Now();
    }
    const auto end = FindHeadEnd(received);
    if (const auto* refusal = std::get_if<THttpRefusal>(&end)) {
        Refuse(*refusal);
        return false;
    }
    const qsizetype head_size = std::get<qsizetype>(end);
    if (head_size == 0) {
        needs_bytes = true;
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
        stream->Take(head_size);
        refused->close = true;
        phase = TPhase::Waiting;
        Answer(*refused);
        return false;
    }
    stream->Take(head_size);
    if (request.expects_continue) {
        if (std::optional<THttpAnswer> refused = hooks.refuse_head ? hooks.refuse_head(request) : std::nullopt) {
            refused->close = true; // the body may still come: dropped while the connection lingers
            phase = TPhase::Waiting;
            Answer(*refused);
            return false;
        }
        stream->Write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    phase = TPhase::Body;
    return true;
}

// True when the whole body has arrived.
bool THttpConnection::ReadBody() {
    const qsizetype missing = request.content_length - request.body.size();
    const qsizetype arrived = std::min(missing, stream->Received().size());
    if (arrived > 0) {
        request.body += QByteArrayView(stream->Received()).first(arrived);
        stream->Take(arrived);
    }
    if (request.body.size() < request.content_length) {
        needs_bytes = true;
        return false;
    }
    return true;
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
        Close();
        return;
    }
    phase = TPhase::Head;
    if (!processing) {
        // Requests sent ahead may be waiting in the stream already, with no bytes to come for them.
        QMetaObject::invokeMethod(this, &THttpConnection::ProcessInput, Qt::QueuedConnection);
    }
    Update();
}

// The last answer goes out; then the client is told that nothing more comes, and what it still sends is dropped
// until it closes too, for a second or a mebibyte at most.
void THttpConnection::Close() {
    phase = TPhase::Closing;
    closing_began = Now();
    linger_left = kLingerBytes;
    request_began.reset();
    stream->ShutdownWriting();
    Drain();
}

void THttpConnection::Drain() {
    const qsizetype dropped = stream->Received().size();
    stream->Take(dropped);
    linger_left -= dropped;
    if (stream->Unsent() == 0 && (stream->PeerFinished() || linger_left <= 0)) {
        stream->Close();
        Finish();
        return;
    }
    Update();
}

void THttpConnection::Refuse(const THttpRefusal& refusal) {
    phase = TPhase::Waiting;
    Answer(THttpAnswer{refusal.status, QByteArrayLiteral("application/json"), ErrorBody(refusal.text), {}, true});
}

QTcpSocket* THttpConnection::TakeSocket() {
    const QByteArray unread = stream->Received();
    auto* taken = new QTcpSocket;
    taken->setSocketDescriptor(stream->Release());
    // The handshake back in front of whatever the system still holds, for the WebSocket's own reader.
    for (qsizetype k = unread.size(); k-- > 0;) {
        taken->ungetChar(unread[k]);
    }
    phase = TPhase::Done;
    timer.stop();
    QMetaObject::invokeMethod(
        this, [this] { emit Finished(this); }, Qt::QueuedConnection);
    return taken;
}

bool THttpConnection::MayGiveWay() const {
    return phase == TPhase::Head || phase == TPhase::Body || phase == TPhase::Closing;
}

void THttpConnection::GiveWay() {
    stream->Close();
    Finish();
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
    stream->Write(head);
    if (!without_body) {
        stream->Write(answer.body);
    }
}

// What the connection reads now and when it next times out. It reads what comes as it comes, up to a head's worth
// held: so the time of its client's last byte is known, also while no request is answered because the client leaves
// its answers unread. A request under way times out within its time from its first byte; an idle connection within
// the idle time from its client's last byte (answers sent since do not count, so a client that sends nothing more is
// closed however much it still reads); a closing one within the idle time while its answers go out, then within the
// linger.
void THttpConnection::Update() {
    if (phase == TPhase::Done) {
        return;
    }
    qsizetype limit = 0;
    std::optional<std::int64_t> deadline;
    switch (phase) {
    case TPhase::Head:
        limit = kReadLimit;
        deadline = request_began ? *request_began + timeouts.request_msecs : last_received + timeouts.idle_msecs;
        break;
    case TPhase::Body:
        limit = kReadLimit;
        deadline = request_began.value_or(Now()) + timeouts.request_msecs;
        break;
    case TPhase::Waiting:
        limit = kReadLimit;
        break;
    case TPhase::Closing:
        limit = linger_left > 0 ? kReadLimit : 0;
        deadline = closing_began + (stream->Unsent() > 0 ? timeouts.idle_msecs : kLingerMsecs);
        break;
    case TPhase::Done:
        break;
    }
    stream->SetReadLimit(limit);
    if (deadline) {
        timer.start(static_cast<int>(std::max<std::int64_t>(0, *deadline - Now())));
    } else {
        timer.stop();
    }
}

void THttpConnection::TimedOut() {
    switch (phase) {
    case TPhase::Head:
    case TPhase::Body:
        if (request_began) {
            Refuse(THttpRefusal{THttpStatus::RequestTimeout, QStringLiteral("The request did not arrive whole within "
                                                                            "%1 s.")
                                                                 .arg(timeouts.request_msecs / 1000.0)});
            return;
        }
        stream->Close(); // idle, or over its budget of answers unread for the idle time
        Finish();
        return;
    case TPhase::Closing:
        stream->Close(); // the linger is over, or a client that does not take its last answer
        Finish();
        return;
    case TPhase::Waiting:
    case TPhase::Done:
        return;
    }
}

void THttpConnection::Finish() {
    if (phase == TPhase::Done) {
        return;
    }
    phase = TPhase::Done;
    timer.stop();
    emit Finished(this);
}
