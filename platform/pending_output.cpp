/*
 * Keeps output in order by sending new bytes directly only while the buffer is empty; otherwise
 * they join its end and leave through Flush as poll reports room.
 */
#include "platform/pending_output.h"

#include <cerrno>

#include <QDeadlineTimer>

#include <poll.h>

std::optional<QString> TPendingOutput::Write(int fd, std::string_view data, int wait_msecs) {
    std::size_t done = 0;
    if (!Waiting()) {
        // Nothing of an earlier write waits: straight to the descriptor.
        if (std::optional<QString> failure = write_what_fits(fd, data, done)) {
            return failure;
        }
        if (done == data.size()) {
            return std::nullopt;
        }
        Clear();
    }
    waiting.append(data.substr(done));
    const QDeadlineTimer deadline(wait_msecs);
    while (Waiting()) {
        pollfd room{fd, POLLOUT, 0};
        // A retry after EINTR gets only what is left of the deadline. With no time left, poll
        // still reports room that is there now, so flushing goes on while it lasts.
        const int ready = ::poll(&room, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break; // the rest goes on in the background
        }
        if (std::optional<QString> failure = Flush(fd)) {
            return failure;
        }
    }
    return std::nullopt;
}

std::optional<QString> TPendingOutput::Flush(int fd) {
    if (std::optional<QString> failure = write_what_fits(fd, waiting, written)) {
        return failure;
    }
    // A partly sent buffer stays whole and only `written` moves on.
    if (!Waiting()) {
        Clear();
    }
    return std::nullopt;
}

void TPendingOutput::Clear() {
    waiting.clear();
    written = 0;
}
