#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The far end of a module's network line in a test: a master that connects to a listening line, or the server a
// connecting line reaches (TTcpServer). Reads wait in poll() while the Qt event loop runs between slices, so that
// modules on the caller's thread answer meanwhile. Blocking calls throw std::system_error naming what failed.
class TTcpPeer {
public:
    // Connects to the port on loopback; with nagle the peer sends as a plain socket does (no TCP_NODELAY), as an
    // emulator's UART does.
    static TTcpPeer Connect(std::uint16_t port, bool nagle = false);
    explicit TTcpPeer(int connected_fd);
    ~TTcpPeer();
    TTcpPeer(TTcpPeer&& other) noexcept;
    TTcpPeer& operator=(TTcpPeer&& other) noexcept;
    TTcpPeer(const TTcpPeer&) = delete;
    TTcpPeer& operator=(const TTcpPeer&) = delete;

    // Writes all bytes; with one_byte_each, one write per byte, as QEMU writes a UART's bytes.
    void Send(const std::string& bytes, bool one_byte_each = false);
    // Waits until count bytes not yet taken have come or the time is up; gives what came, at most count bytes.
    std::string AwaitBytes(std::size_t count, int timeout_msecs = 2000);
    // Waits until the far end closes the connection; true when it did in time.
    bool AwaitClosed(int timeout_msecs = 2000);
    void Close();
    bool IsOpen() const { return fd >= 0; }

private:
    // Reads what waits; false once the far end has closed.
    bool Drain();

    int fd = -1;
    std::string received;
};

// A listening socket on loopback on a port the system picks, for a line that connects.
class TTcpServer {
public:
    // On the given port, or on one the system picks (0).
    explicit TTcpServer(std::uint16_t on_port = 0);
    ~TTcpServer();
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    std::uint16_t Port() const { return port; }
    // Waits for the next connection (the event loop running meanwhile); throws when none comes in time.
    TTcpPeer Accept(int timeout_msecs = 3000);
    // Stops listening: connections are refused from then on.
    void Close();

private:
    int fd = -1;
    std::uint16_t port = 0;
};
