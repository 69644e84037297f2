#pragma once

#include <cstddef>
#include <string>

#include <QString>

// A master on the far end of a pseudo-terminal the bench made for a module (its state's master_path): opens the
// path as a master opens a serial port, sets the port raw itself, writes requests and collects what comes back
// while the Qt event loop runs, so that modules on the caller's thread answer meanwhile.
class TMasterEnd {
public:
    // Opens the path; throws std::system_error naming it when that fails.
    explicit TMasterEnd(const QString& path);
    ~TMasterEnd();
    TMasterEnd(const TMasterEnd&) = delete;
    TMasterEnd& operator=(const TMasterEnd&) = delete;

    // Writes all bytes; throws std::system_error when that fails.
    void Send(const std::string& bytes);
    // Runs the event loop until count bytes have come or the time is up; gives what came, at most count bytes.
    std::string AwaitBytes(std::size_t count, int timeout_msecs = 2000);
    // Closes the port, as a master that ends; Open opens it again, raw again.
    void Close();
    void Open();

private:
    std::string path;
    int fd = -1;
    std::string received;
};
