#include "control/live_feed.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTcpSocket>

#include "control/http/http_head.h"
#include "control/http/http_request.h"
#include "control/json/json_fields.h"

namespace {

// The opcodes of RFC 6455, section 5.2.
constexpr int kOpContinuation = 0x0;
constexpr int kOpText = 0x1;
constexpr int kOpBinary = 0x2;
constexpr int kOpClose = 0x8;
constexpr int kOpPing = 0x9;
constexpr int kOpPong = 0xA;

// The close codes the feed sends (RFC 6455, section 7.4, and its registry).
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseInvalidText = 1007;
constexpr std::uint16_t kClosePolicy = 1008;
constexpr std::uint16_t kCloseTooLarge = 1009;
constexpr std::uint16_t kCloseTryAgainLater = 1013;

// The handshake's answer to a key is the SHA-1 of the key and this text, in base64 (RFC 6455, section 4.2.2).
constexpr char kHandshakeGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// What Qt may take off the network for one socket before the feed has looked at it: the largest frame and more.
constexpr qint64 kReadBuffer = qint64{64} * 1024;
// A control frame's payload at most.
constexpr qint64 kLargestControl = 125;
// After its close the feed reads and drops what the client still sends, this much at most, waiting for the
// client's close: a socket closed with bytes unread resets the connection, and the close frame may go with it.
constexpr qint64 kLingerBytes = qint64{1024} * 1024;
// Sockets whose close is under way, each for kCloseMsecs at most; one more ends the oldest of them at once.
constexpr int kMostClosing = 32;

// QJsonObject keeps its keys sorted, so equal objects give equal bytes; PushTo relies on this to
// tell whether the state changed.
QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

THttpAnswer RefuseHandshake(const QString& text, bool name_version = false) {
    THttpAnswer answer{THttpStatus::BadRequest,
                       QByteArrayLiteral("application/json"),
                       Compact(QJsonObject{{QStringLiteral("error"), text}}),
                       {},
                       true};
    if (name_version) {
        answer.headers.emplace_back(QByteArrayLiteral("Sec-WebSocket-Version"), QByteArrayLiteral("13"));
    }
    return answer;
}

// A Sec-WebSocket-Key: 16 bytes in base64, nothing else.
bool IsKey(const QByteArray& key) {
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return key.size() == 24 && decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
           decoded.decoded.size() == 16;
}

int CountOf(const THttpRequest& request, QByteArrayView name) {
    return static_cast<int>(std::count_if(request.headers.begin(), request.headers.end(),
                                          [name](const auto& field) { return field.first == name; }));
}

// A close code a client may send: the registered ones that may travel in a frame, and those of applications.
bool IsSendableCloseCode(int code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// The head of a client's frame: its bits, its payload's length, and its own size with the masking key.
struct TFrameHead {
    bool fin = false;
    int reserved = 0;
    int opcode = 0;
    bool masked = false;
    quint64 length = 0;
    qint64 size = 0;
};

// The head of the next frame, once it has come whole; it stays in the socket.
std::optional<TFrameHead> ReadFrameHead(QTcpSocket& socket) {
    std::array<char, 14> bytes{};
    const qint64 got = socket.peek(bytes.data(), static_cast<qint64>(bytes.size()));
    if (got < 2) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    TFrameHead head;
    head.fin = (first & 0x80) != 0;
    head.reserved = first & 0x70;
    head.opcode = first & 0x0F;
    head.masked = (second & 0x80) != 0;
    head.length = second & 0x7F;
    std::size_t length_bytes = 0;
    if (head.length == 126) {
        length_bytes = 2;
    } else if (head.length == 127) {
        length_bytes = 8;
    }
    head.size = 2 + static_cast<qint64>(length_bytes) + (head.masked ? 4 : 0);
    if (got < head.size) {
        return std::nullopt;
    }
    if (length_bytes > 0) {
        head.length = 0;
        for (std::size_t k = 2; k < 2 + length_bytes; ++k) {
            head.length = (head.length << 8) | static_cast<unsigned char>(bytes[k]);
        }
    }
    return head;
}

} // namespace

struct TLiveFeed::TPage : QObject {
    QTcpSocket* socket = nullptr; // the page's child
    TState state = TState::Waiting;
    QByteArray last_state;
    std::array<std::uint64_t, TBench::kModules> next_line{};
    QTimer proof_timer;
    QTimer close_timer;
    QTimer stuck_timer;
    // The message under way: the opcode of its first frame and its payload so far.
    bool in_message = false;
    int message_opcode = kOpText;
    QByteArray message;
    QByteArray frame; // one frame as read, its buffer kept
    // The frames of the second under way.
    QElapsedTimer second;
    int frames = 0;
    int control_frames = 0;
    bool read_queued = false;
    bool held = false;              // not read while over the write budget
    std::optional<QByteArray> pong; // the answer to the newest ping, while the socket still has bytes to write
    std::uint64_t closing_since = 0;
    qint64 linger_left = kLingerBytes;
    quint64 skip_left = 0; // of a frame dropped while closing

    // Counts a whole frame; false once the second holds more than the limits allow.
    bool CountFrame(bool control) {
        if (!second.isValid() || second.elapsed() >= 1000) {
            second.start();
            frames = 0;
            control_frames = 0;
        }
        ++frames;
        control_frames += control ? 1 : 0;
        return frames <= kMostFramesPerSecond && control_frames <= kMostControlFramesPerSecond;
    }
};

TLiveFeed::TLiveFeed(TBench& followed, THooks feed_hooks, QObject* parent)
    : QObject(parent), bench(followed), hooks(std::move(feed_hooks)) {
    push_timer.setInterval(kPushMsecs);
    connect(&push_timer, &QTimer::timeout, this, &TLiveFeed::Push);
}

TLiveFeed::~TLiveFeed() {
    for (const auto& page : pages) {
        page->socket->disconnect();
        page->socket->abort();
    }
}

int TLiveFeed::Pages() const {
    return Count(TState::Following) + Count(TState::Waiting);
}

int TLiveFeed::Count(TState state) const {
    return static_cast<int>(
        std::count_if(pages.begin(), pages.end(), [state](const auto& page) { return page->state == state; }));
}

std::optional<THttpAnswer> TLiveFeed::Adopt(THttpConnection& connection, const THttpRequest& request) {
    if (request.minor_version != 1) {
        return RefuseHandshake(QStringLiteral("The live feed is a WebSocket, which needs HTTP/1.1."));
    }
    if (CountOf(request, "sec-websocket-version") != 1 || request.Value("sec-websocket-version") != "13") {
        return RefuseHandshake(
            QStringLiteral("The live feed speaks WebSocket version 13: send \"Sec-WebSocket-Version: 13\"."), true);
    }
    const QByteArray key = request.Value("sec-websocket-key");
    if (CountOf(request, "sec-websocket-key") != 1 || !IsKey(key)) {
        return RefuseHandshake(QStringLiteral("The handshake needs one Sec-WebSocket-Key: 16 bytes in base64."));
    }
    QTcpSocket* socket = connection.TakeSocket();
    auto page = std::make_unique<TPage>();
    TPage& added = *page;
    added.socket = socket;
    socket->setParent(&added);
    pages.push_back(std::move(page));
    // The head is still in the socket; what came after it are the first frames.
    const auto head_end = FindHeadEnd(socket->peek(socket->bytesAvailable()));
    const qsizetype* head_size = std::get_if<qsizetype>(&head_end);
    if (head_size == nullptr || *head_size == 0) {
        Drop(added); // cannot be: the connection hands a socket over once it holds the whole head
        return std::nullopt;
    }
    socket->skip(*head_size);
    socket->setReadBufferSize(kReadBuffer);
    connect(socket, &QTcpSocket::readyRead, &added, [this, &added] { Read(added); });
    connect(socket, &QTcpSocket::bytesWritten, &added, [this, &added] { Written(added); });
    connect(socket, &QTcpSocket::disconnected, &added, [this, &added] { Drop(added); });
    if (socket->state() != QAbstractSocket::ConnectedState) {
        Drop(added); // the client went before its socket was handed over: no disconnected comes for it
        return std::nullopt;
    }
    for (QTimer* timer : {&added.proof_timer, &added.close_timer, &added.stuck_timer}) {
        timer->setSingleShot(true);
    }
    connect(&added.proof_timer, &QTimer::timeout, &added,
            [this, &added] { Close(added, kCloseUnauthorized, QStringLiteral("No token came within 5 s.")); });
    // A close written is followed by the connection's end; one still unwritten ends it at once.
    connect(&added.close_timer, &QTimer::timeout, &added, [this, &added] {
        if (added.socket->bytesToWrite() > 0) {
            Drop(added);
        } else {
            Hangup(added);
        }
    });
    connect(&added.stuck_timer, &QTimer::timeout, &added, [this, &added] {
        if (added.socket->bytesToWrite() > kWriteBudget) {
            Drop(added);
        }
    });

    const QByteArray accept = QCryptographicHash::hash(key + kHandshakeGuid, QCryptographicHash::Sha1).toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  accept + "\r\n\r\n");
    const QByteArray bearer = BearerToken(request.Value("authorization"));
    if (!hooks.needs_token() || (!bearer.isEmpty() && hooks.token_is_right(bearer))) {
        Admit(added);
    } else {
        if (Count(TState::Waiting) > kMostWaiting) {
            const auto oldest = std::find_if(pages.begin(), pages.end(),
                                             [](const auto& waiting) { return waiting->state == TState::Waiting; });
            Close(**oldest, kCloseTryAgainLater, QStringLiteral("Too many connections wait to give their token."));
        }
        added.proof_timer.start(kProofMsecs);
    }
    ReadLater(added); // frames sent with the handshake
    return std::nullopt;
}

// A slice of the socket's bytes at a time; the rest waits for the event loop's next turn, so that no one client
// holds the main thread.
void TLiveFeed::Read(TPage& page) {
    if (page.state == TState::Gone) {
        return;
    }
    qint64 budget = kSliceBytes;
    while (budget > 0) {
        if (page.state != TState::Closing && page.socket->bytesToWrite() > kWriteBudget) {
            page.held = true; // Written reads on once the client has taken enough
            if (!page.stuck_timer.isActive()) {
                page.stuck_timer.start(kStuckMsecs);
            }
            return;
        }
        const TFrameResult result =
            page.state == TState::Closing ? SkipWhileClosing(page, budget) : TakeFrame(page, budget);
        if (result == TFrameResult::Stop) {
            return;
        }
        if (result == TFrameResult::More) {
            return; // readyRead comes with more
        }
    }
    if (page.socket->bytesAvailable() > 0) {
        ReadLater(page);
    }
}

void TLiveFeed::ReadLater(TPage& page) {
    if (page.read_queued || page.state == TState::Gone) {
        return;
    }
    page.read_queued = true;
    QMetaObject::invokeMethod(
        &page,
        [this, &page] {
            page.read_queued = false;
            Read(page);
        },
        Qt::QueuedConnection);
}

TLiveFeed::TFrameResult TLiveFeed::TakeFrame(TPage& page, qint64& budget) {
    QTcpSocket& socket = *page.socket;
    const std::optional<TFrameHead> head = ReadFrameHead(socket);
    if (!head) {
        return TFrameResult::More;
    }
    const bool control = (head->opcode & 0x8) != 0;
    const auto refuse = [&](std::uint16_t code, const QString& reason) {
        Close(page, code, reason);
        return TFrameResult::Stop;
    };
    if (head->reserved != 0) {
        return refuse(kCloseProtocolError, QStringLiteral("No extension was agreed: the reserved bits must be 0."));
    }
    if (!head->masked) {
        return refuse(kCloseProtocolError, QStringLiteral("A client's frames must be masked."));
    }
    if ((head->opcode > kOpBinary && head->opcode < kOpClose) || head->opcode > kOpPong) {
        return refuse(kCloseProtocolError, QStringLiteral("The frame's opcode is not one of RFC 6455."));
    }
    if (control && (!head->fin || head->length > kLargestControl)) {
        return refuse(kCloseProtocolError, QStringLiteral("A control frame comes whole, of 125 bytes at most."));
    }
    if (!control && head->length > static_cast<quint64>(kLargestMessage - page.message.size())) {
        return refuse(kCloseTooLarge, QStringLiteral("A message may be 4096 bytes long at most."));
    }
    const qint64 whole = head->size + static_cast<qint64>(head->length);
    if (socket.bytesAvailable() < whole) {
        return TFrameResult::More;
    }
    if (!page.CountFrame(control)) {
        return refuse(kClosePolicy, QStringLiteral("Too many frames in a second."));
    }
    page.frame.resize(whole);
    socket.read(page.frame.data(), whole);
    budget -= whole;
    QByteArray payload = page.frame.sliced(head->size);
    const char* mask = page.frame.constData() + head->size - 4;
    for (qsizetype k = 0; k < payload.size(); ++k) {
        payload[k] = static_cast<char>(payload[k] ^ mask[k % 4]);
    }
    switch (head->opcode) {
    case kOpContinuation:
        if (!page.in_message) {
            return refuse(kCloseProtocolError, QStringLiteral("A continuation frame came without a message."));
        }
        page.message += payload;
        break;
    case kOpText:
    case kOpBinary:
        if (page.in_message) {
            return refuse(kCloseProtocolError, QStringLiteral("A message began before the one before it ended."));
        }
        page.in_message = true;
        page.message_opcode = head->opcode;
        page.message = payload;
        break;
    case kOpPing:
        // A socket that has not proved itself is sent nothing but its close; the pongs of a page wait while it has
        // more to take, the newest alone.
        if (page.state == TState::Following) {
            if (socket.bytesToWrite() == 0) {
                Send(page, kOpPong, payload);
            } else {
                page.pong = payload;
            }
        }
        return TFrameResult::Taken;
    case kOpClose:
        TakeClose(page, payload);
        return TFrameResult::Stop;
    default: // a pong
        return TFrameResult::Taken;
    }
    if (head->fin) {
        TakeMessage(page);
    }
    return page.state == TState::Gone ? TFrameResult::Stop : TFrameResult::Taken;
}

// After the feed's close: what still comes is dropped, up to the client's own close, which ends the connection.
TLiveFeed::TFrameResult TLiveFeed::SkipWhileClosing(TPage& page, qint64& budget) {
    QTcpSocket& socket = *page.socket;
    qint64 taken = 0;
    if (page.skip_left > 0) {
        taken = std::min(
            {static_cast<qint64>(std::min<quint64>(page.skip_left, kLingerBytes)), socket.bytesAvailable(), budget});
        taken = socket.skip(taken);
        page.skip_left -= static_cast<quint64>(taken);
    } else if (const std::optional<TFrameHead> head = ReadFrameHead(socket)) {
        if (head->opcode == kOpClose) {
            Hangup(page);
            return TFrameResult::Stop;
        }
        taken = socket.skip(head->size);
        page.skip_left = head->length;
    }
    if (taken <= 0) {
        return TFrameResult::More;
    }
    budget -= taken;
    page.linger_left -= taken;
    if (page.linger_left <= 0) {
        Hangup(page);
        return TFrameResult::Stop;
    }
    return TFrameResult::Taken;
}

void TLiveFeed::TakeMessage(TPage& page) {
    page.in_message = false;
    if (page.message_opcode != kOpText) {
        page.message.clear();
        return; // binary messages mean nothing here
    }
    if (!QByteArrayView(page.message).isValidUtf8()) {
        Close(page, kCloseInvalidText, QStringLiteral("A text message must be UTF-8."));
        return;
    }
    if (page.state == TState::Waiting) {
        Prove(page, page.message);
    }
    page.message.clear(); // later messages are not read
}

// The client closes: its code goes back, and the connection ends once that is written.
void TLiveFeed::TakeClose(TPage& page, const QByteArray& payload) {
    if (payload.size() == 1) {
        Close(page, kCloseProtocolError, QStringLiteral("A close frame's code takes two bytes."));
        return;
    }
    if (payload.size() >= 2) {
        const int code = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
        if (!IsSendableCloseCode(code)) {
            Close(page, kCloseProtocolError, QStringLiteral("The close code is not one a client may send."));
            return;
        }
        if (!QByteArrayView(payload).sliced(2).isValidUtf8()) {
            Close(page, kCloseInvalidText, QStringLiteral("A close frame's reason must be UTF-8."));
            return;
        }
    }
    page.state = TState::Closing;
    page.proof_timer.stop();
    page.stuck_timer.stop();
    Send(page, kOpClose, payload.first(std::min<qsizetype>(payload.size(), 2)));
    Hangup(page);
}

// The first message a page sends is {"token": "..."}; later ones are not read.
void TLiveFeed::Prove(TPage& page, const QByteArray& message) {
    const QJsonObject proof = QJsonDocument::fromJson(message).object();
    const QByteArray token = proof.value(QStringLiteral("token")).toString().toUtf8();
    if (!hooks.needs_token() || (!token.isEmpty() && hooks.token_is_right(token))) {
        Admit(page);
        return;
    }
    Close(page, kCloseUnauthorized, QStringLiteral("The token is wrong or missing."));
}

void TLiveFeed::Admit(TPage& page) {
    page.proof_timer.stop();
    if (Count(TState::Following) >= kMostPages) {
        Close(page, kCloseTryAgainLater, QStringLiteral("Too many pages follow the bench."));
        return;
    }
    page.state = TState::Following;
    PushTo(page, Compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("state")},
                                     {QStringLiteral("state"), hooks.state()}}));
    if (!push_timer.isActive()) {
        push_timer.start();
    }
}

void TLiveFeed::Push() {
    if (Count(TState::Following) == 0) {
        push_timer.stop();
        return;
    }
    const QByteArray state = Compact(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("state")}, {QStringLiteral("state"), hooks.state()}});
    for (const auto& page : pages) {
        if (page->state == TState::Following) {
            PushTo(*page, state);
        }
    }
}

void TLiveFeed::PushTo(TPage& page, const QByteArray& state) {
    if (page.socket->bytesToWrite() > kWriteBudget) {
        if (!page.stuck_timer.isActive()) {
            page.stuck_timer.start(kStuckMsecs);
        }
        return;
    }
    if (state != page.last_state) {
        Send(page, kOpText, state);
        page.last_state = state;
    }
    for (int k = 0; k < TBench::kModules; ++k) {
        std::uint64_t& next = page.next_line[static_cast<std::size_t>(k)];
        const TLogSlice slice = bench.LogSlice(k, next);
        if (slice.lines.empty() && slice.count == next) {
            continue;
        }
        Send(page, kOpText,
             Compact(QJsonObject{
                 {QStringLiteral("type"), QStringLiteral("log")},
                 {QStringLiteral("module"), k + 1},
                 {QStringLiteral("from"), static_cast<qint64>(next)},
                 {QStringLiteral("first"), static_cast<qint64>(slice.count - slice.lines.size())},
                 {QStringLiteral("next"), static_cast<qint64>(slice.count)},
                 {QStringLiteral("lines"), Strings(slice.lines)},
             }));
        next = slice.count;
    }
}

// One frame of the server's: whole, unmasked.
void TLiveFeed::Send(TPage& page, int opcode, const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(payload.size() + 10);
    frame += static_cast<char>(0x80 | opcode);
    const auto size = static_cast<quint64>(payload.size());
    if (size < 126) {
        frame += static_cast<char>(size);
    } else if (size < 65536) {
        frame += static_cast<char>(126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((size >> shift) & 0xFF);
        }
    }
    frame += payload;
    page.socket->write(frame);
}

void TLiveFeed::Written(TPage& page) {
    if (page.state == TState::Gone) {
        return;
    }
    if (page.pong && page.socket->bytesToWrite() == 0) {
        const QByteArray pong = *std::exchange(page.pong, std::nullopt);
        Send(page, kOpPong, pong);
    }
    if (page.socket->bytesToWrite() <= kWriteBudget) {
        page.stuck_timer.stop();
        if (page.held) {
            page.held = false;
            ReadLater(page);
        }
    }
}

// The feed's close: the frame goes out, and the connection ends when the client answers it or kCloseMsecs have
// passed.
void TLiveFeed::Close(TPage& page, std::uint16_t code, const QString& reason) {
    if (page.state == TState::Closing || page.state == TState::Gone) {
        return;
    }
    page.state = TState::Closing;
    page.closing_since = ++closes;
    page.proof_timer.stop();
    page.stuck_timer.stop();
    page.pong.reset();
    page.in_message = false;
    page.message.clear();
    QByteArray payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    payload += reason.toUtf8().left(kLargestControl - 2);
    Send(page, kOpClose, payload);
    page.close_timer.start(kCloseMsecs);
    if (Count(TState::Closing) > kMostClosing) {
        const auto oldest = std::min_element(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
            const auto since = [](const TPage& p) {
                return p.state == TState::Closing ? p.closing_since : std::numeric_limits<std::uint64_t>::max();
            };
            return since(*a) < since(*b);
        });
        Drop(**oldest);
    }
    ReadLater(page); // the client's close may have come already
}

// Ends the connection once what is written has left; the close timer cuts it off otherwise.
void TLiveFeed::Hangup(TPage& page) {
    if (page.state == TState::Gone) {
        return;
    }
    page.state = TState::Closing;
    if (!page.close_timer.isActive()) {
        page.close_timer.start(kCloseMsecs);
    }
    page.socket->disconnectFromHost();
    if (page.socket->state() == QAbstractSocket::UnconnectedState) {
        Drop(page);
    }
}

void TLiveFeed::Drop(TPage& page) {
    if (page.state == TState::Gone) {
        return;
    }
    page.state = TState::Gone;
    page.proof_timer.stop();
    page.close_timer.stop();
    page.stuck_timer.stop();
    page.socket->disconnect(&page);
    page.socket->abort();
    if (!sweeping) {
        sweeping = true;
        QMetaObject::invokeMethod(this, &TLiveFeed::Sweep, Qt::QueuedConnection);
    }
}

// Pages are deleted on the event loop's next turn, never within one of their own signals.
void TLiveFeed::Sweep() {
    sweeping = false;
    pages.erase(
        std::remove_if(pages.begin(), pages.end(), [](const auto& page) { return page->state == TState::Gone; }),
        pages.end());
}
