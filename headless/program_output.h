#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The program's standard output and error output, written by a thread of their own, so that no line ever holds
// the main thread (which serves the control interface, runs the scenario and feeds the watchdog) when whoever reads
// a pipe, a terminal or the journal's stream does not keep up.
//
// The lines wait in memory until the writer has handed them to the system, each byte as it was given. Exchange lines
// are bounded: while more than kExchangeBytes wait, they are dropped and counted, until everything waiting has
// been written; then one line says how many went ("1234 exchange lines dropped: the output was not read."), in the
// place where they are missing. Every other line (the ready lines, warnings, errors) is never dropped and waits
// beyond the bound if it must. An output that fails (closed, a full disk) loses what was written to it, as stdio
// would.
class TProgramOutput {
public:
    // What waits for a slow reader before exchange lines are dropped: some minutes of a master's usual polling.
    static constexpr std::size_t kExchangeBytes = std::size_t{1} << 20;
    // How long the end of the program waits for a reader that takes nothing more.
    static constexpr std::chrono::milliseconds kExitWait{5000};

    enum class TStream { Out, Errors };
    enum class TKind {
        Exchange, // dropped when too much waits
        Message,  // never dropped
    };

    // Writes to the two descriptors (one writer for both when they are the same file, so that their lines keep
    // their order). notice_prefix goes in front of the dropped-lines line (the journal's priority, or nothing).
    TProgramOutput(int out_fd, int errors_fd, std::string notice_prefix, std::size_t exchange_bytes = kExchangeBytes);
    // Finish(kExitWait), unless it was called.
    ~TProgramOutput();
    TProgramOutput(const TProgramOutput&) = delete;
    TProgramOutput& operator=(const TProgramOutput&) = delete;

    // Never waits for the output, only for a short lock. Each text is one or more whole lines, final line feed
    // included.
    void Put(TStream stream, std::string_view text, TKind kind);
    // The same for many lines at once, each a line of its own as to dropping; one wake-up of the writer.
    void PutLines(TStream stream, const std::vector<std::string>& lines, TKind kind);
    // Waits until everything put has been written, as long as the reader takes some of it at least every quiet_limit;
    // then nothing more is written. True when everything went out.
    bool Finish(std::chrono::milliseconds quiet_limit);

    // The line that stands for the dropped exchange lines, with its final line feed.
    static std::string DroppedLine(std::uint64_t count);

    class TChannel;

private:
    std::shared_ptr<TChannel> out;
    std::shared_ptr<TChannel> errors; // the same as out when both descriptors write to one file
    bool finished = false;
};
