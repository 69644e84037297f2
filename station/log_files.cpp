#include "station/log_files.h"

#include "base/message_language.h"
#include "base/time_text.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "module/exchange_text.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

std::int64_t DayOf(TDateTime time) {
    return date_time_detail::FloorDiv(time.msecs, date_time_detail::kMsecsPerDay);
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string FolderError(const QString& folder, const QString& reason) {
    return Utf8(InMessageLanguage(QStringLiteral("Cannot keep the exchange logs in the folder %1: %2"),
                                  QStringLiteral("Не удалось записать журнал обмена в папку %1: %2"))
                    .arg(QDir::toNativeSeparators(folder), reason));
}

// The reason of a folder refused, in the message language: the system's own words in English, the window's words in
// Russian.
QString FolderReason(const std::error_code& error, const char* russian) {
    return InMessageLanguage(QString::fromLocal8Bit(error.message()), QString::fromUtf8(russian));
}

std::error_code NotWritable(const QString& folder) {
#ifdef Q_OS_WIN
    return QFileInfo(folder).isWritable() ? std::error_code() : std::make_error_code(std::errc::permission_denied);
#else
    // Files are made in it: it must be searchable as well as writable.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0
               ? std::error_code()
               : std::error_code(errno, std::generic_category());
#endif
}

// Why the exchange logs cannot be kept in the folder (an absolute path), the folder made when missing; empty when
// they can.
QString FolderProblem(const QString& folder) {
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)) {
        return FolderReason(std::make_error_code(std::errc::not_a_directory), "это не папка");
    }
    std::filesystem::create_directories(path, error);
    if (error) {
        return FolderReason(error, "папку не удалось создать");
    }
    if (const std::error_code denied = NotWritable(folder)) {
        return FolderReason(denied, "нет права на запись в неё");
    }
    return {};
}

std::string SyncTimedOut(std::chrono::milliseconds limit) {
    const double seconds = static_cast<double>(limit.count()) / 1000.0;
    return Utf8(
        InMessageLanguage(QStringLiteral("Cannot write the exchange log within %1 s: the disk does not keep up"),
                          QStringLiteral("Не удалось записать журнал обмена за %1 с: диск не успевает"))
            .arg(seconds));
}

std::string FileError(const QFile& file) {
    return Utf8(InMessageLanguage(QStringLiteral("Cannot write the exchange log into the file %1: %2"),
                                  QStringLiteral("Не удалось записать журнал обмена в файл %1: %2"))
                    .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

} // namespace

// Destroying a TOpenFile closes its file, so resetting an entry of files or clearing the vector is
// all it takes to close logs.
struct TExchangeLogFiles::TOpenFile {
    QFile file;
    std::int64_t day = 0;
};

TExchangeLogFiles::TExchangeLogFiles(int modules, TErrorHandler handler, std::size_t waiting_limit,
                                     std::chrono::milliseconds sync_wait)
    : module_count(modules), on_error(std::move(handler)), waiting_line_limit(std::max<std::size_t>(waiting_limit, 1)),
      sync_limit(sync_wait), queues(static_cast<std::size_t>(modules)) {}

TExchangeLogFiles::~TExchangeLogFiles() {
    Shut();
}

QString TExchangeLogFiles::FileName(int module, TDateTime time) {
    return QStringLiteral("module%1-%2.log").arg(module + 1).arg(QString::fromStdString(IsoDateText(time)));
}

void TExchangeLogFiles::SetFolder(const QString& requested) {
    if (shut) {
        return;
    }
    const TResult<void> synced = Sync(); // what was queued goes where it was queued for
    const auto switch_off = [this] {
        const std::lock_guard lock(mutex);
        enabled = false;
        folder.clear();
        // Lines that still wait have no folder left to go to.
        for (TQueue& queue : queues) {
            queue = TQueue{};
        }
        settled += waiting;
        waiting = 0;
    };
    if (!synced) {
        switch_off();
        throw TLogFolderError(synced.Error().text);
    }
    if (requested.isEmpty()) {
        switch_off();
        return;
    }
    const QString absolute = QDir::cleanPath(QDir(requested).absolutePath());
    if (const TResult<void> usable = CheckFolder(absolute); !usable) {
        switch_off();
        throw TLogFolderError(usable.Error().text);
    }
    {
        const std::lock_guard lock(mutex);
        folder = absolute;
        enabled = true;
    }
    if (!writer.joinable()) {
        writer = std::thread([this] { Run(); });
    }
}

TResult<void> TExchangeLogFiles::CheckFolder(const QString& requested) {
    const QString absolute = QDir::cleanPath(QDir(requested).absolutePath());
    if (const QString reason = FolderProblem(absolute); !reason.isEmpty()) {
        return MakeError(TErrorKind::Failed, FolderError(absolute, reason));
    }
    return {};
}

QString TExchangeLogFiles::Folder() const {
    const std::lock_guard lock(mutex);
    return folder;
}

void TExchangeLogFiles::Append(int module, TDateTime time, const std::string& line) {
    if (!enabled.load(std::memory_order_relaxed)) {
        return; // the usual case when logging to disk is off: no lock at all
    }
    Queue(module, TLine{time, line, false, {}, {}});
}

void TExchangeLogFiles::Append(int module, const TExchangeEvent& event, const std::string& time_separator) {
    if (!enabled.load(std::memory_order_relaxed)) {
        return;
    }
    // Only the event and separator are stored; the text is formed later in WriteBatch, which
    // spares the calling thread that work.
    Queue(module, TLine{event.time, {}, true, event, time_separator});
}

void TExchangeLogFiles::Queue(int module, TLine line) {
    bool first = false;
    {
        const std::lock_guard lock(mutex);
        // The check in Append was made without the lock, and logging may have gone off since.
        // Repeating it here keeps lines out of the queues after Shut, when no writer would take
        // them.
        if (!enabled.load(std::memory_order_relaxed)) {
            return;
        }
        TQueue& queue = queues[static_cast<std::size_t>(module)];
        // With a limit of 3 and lines a, b, c waiting, d pushes out a: b, c, d remain and waiting
        // is 3 again. The dropped line counts as settled, otherwise a Sync that includes it would
        // never finish.
        if (queue.lines.size() >= waiting_line_limit) {
            // The disk has not kept up for a long time: the oldest waiting line gives way, counted.
            queue.lines.pop_front();
            ++queue.dropped;
            ++settled;
            --waiting;
        }
        first = waiting == 0;
        // The delay runs from the first line of a batch; later lines don't move it, so a steady
        // stream can't postpone the write.
        if (first) {
            oldest_waiting = std::chrono::steady_clock::now();
        }
        queue.lines.push_back(std::move(line));
        ++waiting;
        ++queued;
    }
    if (first) {
        wake.notify_one(); // once per batch: the writer sleeps until the batch is due
    }
}

TResult<void> TExchangeLogFiles::Sync() {
    std::unique_lock lock(mutex);
    const std::uint64_t target = queued;
    if (settled >= target) {
        return {};
    }
    hurry = true;
    wake.notify_one();
    if (!finished.wait_for(lock, sync_limit, [&] { return settled >= target; })) {
        return MakeError(TErrorKind::Failed, SyncTimedOut(sync_limit));
    }
    return {};
}

void TExchangeLogFiles::Shut() {
    {
        const std::lock_guard lock(mutex);
        // Both flags change under the lock: no line gets in afterwards, and the writer still
        // empties the queues before it leaves its loop. A second call finds no thread to join and
        // changes nothing.
        quitting = true;
        enabled = false;
    }
    wake.notify_one();
    if (writer.joinable()) {
        writer.join();
    }
    shut = true;
}

void TExchangeLogFiles::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quitting || waiting > 0; });
        if (waiting == 0) {
            break; // quitting with nothing left to write
        }
        // Lines come in bursts of a request and its reply: one write a batch, not one a line.
        wake.wait_until(lock, oldest_waiting + std::chrono::milliseconds(kWriteDelayMsecs),
                        [this] { return quitting || hurry; });
        hurry = false;
        std::vector<TQueue> batch(static_cast<std::size_t>(module_count));
        // The swap leaves fresh, empty queues behind, so Append can go on while the disk is busy.
        // Each queue's count of dropped lines travels with the batch and starts again from 0.
        batch.swap(queues);
        const std::uint64_t batch_lines = waiting;
        waiting = 0;
        const QString batch_folder = folder;
        lock.unlock();

        const auto failure = WriteBatch(batch_folder, batch);
        batch.clear();

        lock.lock();
        std::uint64_t given_up = 0;
        if (failure) {
            // A failure switches logging off only if the folder is still the one that failed; a
            // folder set in the meantime is left alone.
            if (folder == batch_folder) {
                // Off until the folder is set again; what waits is given up with it.
                enabled = false;
                folder.clear();
                for (TQueue& queue : queues) {
                    queue = TQueue{};
                }
                given_up = waiting;
                waiting = 0;
            }
            // Reported before the batch counts as settled: whoever waits in Sync finds the error made.
            lock.unlock();
            on_error(failure->first, failure->second);
            lock.lock();
        }
        // The whole batch counts as settled even after a failure, so that Sync returns. If 5 lines
        // failed and 2 more were waiting, settled grows by 7.
        settled += batch_lines + given_up;
        finished.notify_all();
    }
    lock.unlock();
    // The files are used without a lock, so the writer closes them itself before its thread ends.
    files.clear();
}

std::optional<std::pair<int, std::string>> TExchangeLogFiles::WriteBatch(const QString& batch_folder,
                                                                         const std::vector<TQueue>& batch) {
    // Files stay open from batch to batch and are closed here when the folder changes.
    if (batch_folder != files_folder) {
        files.clear();
        files_folder = batch_folder;
    }
    files.resize(static_cast<std::size_t>(module_count));
    for (int module = 0; module < module_count; ++module) {
        const TQueue& queue = batch[static_cast<std::size_t>(module)];
        std::unique_ptr<TOpenFile>& open = files[static_cast<std::size_t>(module)];
        QByteArray bytes;
        // Writes what has gathered for the open file and hands it to the system.
        const auto write_out = [&]() -> std::optional<std::pair<int, std::string>> {
            if (bytes.isEmpty()) {
                return std::nullopt;
            }
            // A short write counts as a failure too. The flush passes QFile's buffer to the
            // system, so the lines outlive a crash of the program.
            if (open->file.write(bytes) != bytes.size() || !open->file.flush()) {
                const std::string text = FileError(open->file);
                // The error text is taken first because clearing destroys the file. It also leaves
                // open dangling, so both the lambda and its caller return at once, and the batch's
                // remaining lines are not written.
                files.clear();
                return std::pair{module, text};
            }
            bytes.clear();
            return std::nullopt;
        };
        for (std::size_t k = 0; k < queue.lines.size(); ++k) {
            const TLine& line = queue.lines[k];
            const std::int64_t day = DayOf(line.time);
            // Each line's own time picks the file. When a batch crosses midnight, the bytes
            // gathered so far go to the old day's file before the next one is opened.
            if (!open || open->day != day) {
                if (open) {
                    if (auto failure = write_out()) {
                        return failure;
                    }
                }
                open = std::make_unique<TOpenFile>();
                open->day = day;
                open->file.setFileName(batch_folder + QLatin1Char('/') + FileName(module, line.time));
                QDir().mkpath(batch_folder); // back again if it was removed meanwhile
                if (!open->file.open(QIODevice::Append)) {
                    const std::string text = FileError(open->file);
                    files.clear();
                    return std::pair{module, text};
                }
            }
            // Dropped lines came right before the first one still waiting, so the note goes ahead
            // of it, into the file of that line's day.
            if (k == 0 && queue.dropped > 0) {
                bytes += QStringLiteral("(пропущено строк журнала: %1 — диск не успевал их записывать)\n")
                             .arg(queue.dropped)
                             .toUtf8();
            }
            if (line.from_event) {
                const std::string text = ExchangeLogLine(line.event, line.time_separator);
                bytes.append(text.data(), static_cast<qsizetype>(text.size()));
            } else {
                bytes.append(line.text.data(), static_cast<qsizetype>(line.text.size()));
            }
            bytes += '\n';
        }
        // A module that has had no lines yet has no open file, and there is nothing to write for
        // it.
        if (open) {
            if (auto failure = write_out()) {
                return failure;
            }
        }
    }
    return std::nullopt;
}
