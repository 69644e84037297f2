#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

// The output of a non-blocking descriptor (a terminal's, a socket's), in order: a write goes straight to the
// descriptor while nothing waits; what does not fit waits here, ahead of anything written after it, for room that the
// write may wait a while for, or else for the owner to see the descriptor writable again and flush it.
class TPendingOutput {
public:
    // Writes the bytes from `done` on as far as the descriptor takes them, moving `done` on; the system's words when
    // the descriptor failed.
    using TWriteWhatFits = std::optional<QString> (*)(int fd, std::string_view bytes, std::size_t& done);

    explicit TPendingOutput(TWriteWhatFits write) : write_what_fits(write) {}

    // Hands the data on after what waits, waiting at most the given time for room; the system's words on a failure.
    std::optional<QString> Write(int fd, std::string_view data, int wait_msecs);
    // Writes what waits as far as the descriptor takes it; the system's words on a failure.
    std::optional<QString> Flush(int fd);
    // Output waits for room: the owner watches the descriptor for it.
    bool Waiting() const { return written < waiting.size(); }
    void Clear();

private:
    TWriteWhatFits write_what_fits;
    std::string waiting;     // output the descriptor had no room for yet
    std::size_t written = 0; // of which this much has gone out
};
