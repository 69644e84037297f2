#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QString>

#include "base/date_time.h"
#include "base/result.h"
#include "module/exchange_event.h"

// A folder that cannot be made or written to when logging to disk is switched on; what() is the UTF-8 text.
class TLogFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exchange logs of the modules kept on disk: in a folder, one file per module per day ("module1-2026-12-16.log",
// the local date of each line's time), each line as the log box shows it, UTF-8, ended by "\n". A file of the same
// day is appended to, so a restart on the same day goes on in it.
//
// The module hosts only queue their lines (Append, a short lock); a thread of its own writes them in batches and
// flushes each file, at most kWriteDelayMsecs after the oldest waiting line was queued, so that a reply never waits
// for the disk and a crash of the program loses at most that much of the log. Lines waiting for a disk slower than
// the log are bounded per module: the oldest are dropped, and the file gets one line saying how many in their place.
//
// A failure to open, write or flush a file is handed to the error handler once, on the writer's thread, with the
// module whose file failed and a text naming the file; logging to disk is then off until the folder is set again.
class TExchangeLogFiles {
public:
    using TErrorHandler = std::function<void(int module, const std::string& text)>;

    static constexpr int kWriteDelayMsecs = 500;
    static constexpr std::size_t kWaitingLineLimit = 100000; // per module
    // The longest Sync waits for the writer: a disk that takes longer does not hold the owner's thread.
    static constexpr std::chrono::milliseconds kSyncLimit{3000};

    // waiting_limit: the lines per module that may wait for the disk; sync_limit: how long Sync waits (smaller bounds
    // for tests).
    TExchangeLogFiles(int modules, TErrorHandler on_error, std::size_t waiting_limit = kWaitingLineLimit,
                      std::chrono::milliseconds sync_limit = kSyncLimit);
    // Writes the lines still waiting, then ends the writer's thread.
    ~TExchangeLogFiles();
    TExchangeLogFiles(const TExchangeLogFiles&) = delete;
    TExchangeLogFiles& operator=(const TExchangeLogFiles&) = delete;

    // SetFolder, Sync and Shut are called on one thread, the owner's.

    // Writes into the folder from now on (made when missing), or switches logging to disk off with an empty path.
    // Lines queued before go to the folder they were queued for. Throws TLogFolderError when the folder cannot be made
    // or written to (naming it, with the reason in the message language), or when the lines queued before were not
    // written within the sync limit (those still waiting are given up); logging to disk is off then.
    void SetFolder(const QString& folder);
    // Whether the exchange logs can be kept in the folder, which is made when missing: an error of kind Failed naming
    // it and the reason, in the message language, as SetFolder would throw it. Nothing else changes.
    static TResult<void> CheckFolder(const QString& folder);
    // The folder written to, as an absolute path; empty while logging to disk is off.
    QString Folder() const;

    // Any thread: queues one log line of a module made at the given local time. Nothing happens while logging to
    // disk is off.
    void Append(int module, TDateTime time, const std::string& line);
    // Any thread: queues the log line of an exchange (ExchangeLogLine with the time separator), which the writer's
    // thread makes; the line's time is the exchange's.
    void Append(int module, const TExchangeEvent& event, const std::string& time_separator);
    // Waits until every line queued before the call has been written (or given up after a failure), at most the
    // sync limit; an error of kind Failed, in the message language, when the writer has not got there by then.
    TResult<void> Sync();
    // Writes what is waiting, ends the writer's thread and switches logging off for good. Append may still be called.
    void Shut();

    // The file name of a module's log (counted from 0) on the local date of the given time.
    static QString FileName(int module, TDateTime time);

private:
    struct TLine {
        TDateTime time;
        std::string text; // the line, unless it is made from the exchange below
        bool from_event = false;
        TExchangeEvent event;
        std::string time_separator;
    };
    void Queue(int module, TLine line);
    struct TQueue {
        std::deque<TLine> lines;
        std::uint64_t dropped = 0; // lines dropped right before the first waiting one
    };

    void Run();
    // The writer's thread: writes a batch into the folder; gives the module and the text of a failure, if any.
    std::optional<std::pair<int, std::string>> WriteBatch(const QString& batch_folder,
                                                          const std::vector<TQueue>& batch);

    const int module_count;
    TErrorHandler on_error;
    const std::size_t waiting_line_limit;
    const std::chrono::milliseconds sync_limit;

    mutable std::mutex mutex;
    std::condition_variable wake;     // the writer: lines to write, a hurry, or the end
    std::condition_variable finished; // the callers of Sync: a batch done
    std::atomic<bool> enabled{false};
    QString folder;
    std::vector<TQueue> queues;
    std::chrono::steady_clock::time_point oldest_waiting;
    std::size_t waiting = 0;   // lines in the queues
    std::uint64_t queued = 0;  // lines queued since the start
    std::uint64_t settled = 0; // of those, the lines written, dropped or given up
    bool hurry = false;
    bool quitting = false;
    bool shut = false;
    std::thread writer;

    // The writer's thread only: a module's open file and the day it is for.
    struct TOpenFile;
    std::vector<std::unique_ptr<TOpenFile>> files;
    QString files_folder;
};
