#pragma once

#include <deque>
#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QSocketNotifier;

// One accepted TCP connection on its descriptor, read and written without blocking on the thread that made it.
// Unlike QTcpSocket, which closes its descriptor as soon as it reads the end of what the client sends, a stream
// keeps it open when the client has only shut its writing side: what the client sent before it is still answered,
// and the stream closes when its owner says so. It reads only while its owner wants more (SetReadLimit), and keeps
// what the system does not take at once until it can send it.
class TTcpStream : public QObject {
    Q_OBJECT

public:
    // What the system may hold of what the stream sends and its client has not taken yet (the system doubles it for
    // its own bookkeeping); enough for a local network's round trip at full speed.
    static constexpr int kSystemSendBuffer = 64 * 1024;

    // Takes the descriptor (switched to non-blocking, without delaying small writes, with the system's send buffer
    // above); the stream closes it when it closes or is destroyed, unless it has been released.
    explicit TTcpStream(qintptr descriptor, QObject* parent = nullptr);
    ~TTcpStream() override;
    TTcpStream(const TTcpStream&) = delete;
    TTcpStream& operator=(const TTcpStream&) = delete;

    // The client's address (an IPv4 one for a client that an IPv6 socket sees as mapped).
    const QHostAddress& PeerAddress() const { return peer; }
    bool IsOpen() const { return descriptor >= 0; }

    // What has been received and not yet taken; the stream reads more while it holds fewer bytes than the limit (0:
    // it does not read at all), and never beyond it.
    const QByteArray& Received() const { return received; }
    void Take(qsizetype count);
    void SetReadLimit(qsizetype limit);
    // The client has shut its writing side: nothing more will come.
    bool PeerFinished() const { return peer_finished; }

    // Sends what the system takes now and keeps the rest, in order, for later.
    void Write(const QByteArray& bytes);
    // Bytes written and not yet handed to the system.
    qint64 Unsent() const { return unsent; }
    // Tells the client that nothing more comes (once everything written has gone); reading goes on.
    void ShutdownWriting();
    // Closes the descriptor at once; what is unsent is dropped.
    void Close();
    // Gives the descriptor away, open, with nothing of it taken further; the stream is closed without closing it.
    qintptr Release();

signals:
    // New bytes came, or the end of what the client sends.
    void BytesReceived();
    // Bytes kept for later went to the system.
    void BytesSent();
    // The connection is gone (a reset or another failure, or Close); emitted later, from the event loop, never from
    // within a call of the owner's.
    void Closed();

private:
    void ReadAvailable();
    // True when some of what was kept went out.
    bool SendKept();
    void UpdateNotifiers();

    qintptr descriptor = -1;
    QHostAddress peer;
    std::unique_ptr<QSocketNotifier> read_notifier;
    std::unique_ptr<QSocketNotifier> write_notifier;
    QByteArray received;
    qsizetype read_limit = 0;
    bool peer_finished = false;
    std::deque<QByteArray> kept; // unsent, the first one from kept_offset on
    qsizetype kept_offset = 0;
    qint64 unsent = 0;
    bool shut_down = false;
    bool shutdown_wanted = false;
};
