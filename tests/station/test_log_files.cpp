// The exchange log files on their own: which file each line goes to, appending, the bound on waiting lines, the
// time a line waits for the disk, and what a folder or a file that cannot be written does. Line times are given by
// the test, so days change where the test says.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/message_language.h"

#include "station/log_files.h"

namespace {

// The window speaks Russian: its error box shows these texts in its language while the object lives.
struct TWindowLanguage {
    TWindowLanguage() { SetMessageLanguage(TMessageLanguage::Russian); }
    ~TWindowLanguage() { SetMessageLanguage(TMessageLanguage::English); }
    TWindowLanguage(const TWindowLanguage&) = delete;
    TWindowLanguage& operator=(const TWindowLanguage&) = delete;
};

TDateTime At(int year, int month, int day, int hour, int minute, int second, int msec) {
    return EncodeDateTime(TDateTimeParts{year, month, day, hour, minute, second, msec});
}

std::string ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The errors the files hand to their handler, from the writer's thread.
struct TErrors {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> seen;

    TExchangeLogFiles::TErrorHandler Handler() {
        return [this](int module, const std::string& text) {
            const std::lock_guard lock(mutex);
            seen.emplace_back(module, text);
        };
    }
    std::vector<std::pair<int, std::string>> Seen() {
        const std::lock_guard lock(mutex);
        return seen;
    }
};

TEST(ExchangeLogFiles, LinesLandInOneFilePerModuleAndLocalDayExactlyAsGiven) {
    QTemporaryDir dir;
    TErrors errors;
    TExchangeLogFiles files(2, errors.Handler());
    files.SetFolder(dir.path());
    EXPECT_EQ(files.Folder(), QDir(dir.path()).absolutePath());

    // Module 1 crosses midnight and the turn of the year; module 2 has one line each side of midnight.
    struct Row {
        int module;
        TDateTime time;
        std::string line;
    };
    const Row rows[] = {
        {0, At(2026, 12, 31, 23, 59, 59, 998), "(23:59:59.998) Receive: 01 00 00 19 02"},
        {1, At(2026, 12, 31, 23, 59, 59, 999), "(23:59:59.999) break"},
        {0, At(2026, 12, 31, 23, 59, 59, 999), "(23:59:59.999) Send: 01 00 00 19 02 93 91"},
        {0, At(2027, 1, 1, 0, 0, 0, 0), "(00:00:00.000) Timeout"},
        {1, At(2027, 1, 1, 0, 0, 0, 1), "(00:00:00.001) Ответ: ёЁ — «UTF-8» as it is"},
        {0, At(2027, 1, 1, 0, 0, 1, 0), "(00:00:01.000) Receive: 01"},
    };
    for (const Row& row : rows) {
        files.Append(row.module, row.time, row.line);
    }
    ASSERT_TRUE(files.Sync().Ok());

    const QDir folder(dir.path());
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
              (QStringList{"module1-2026-12-31.log", "module1-2027-01-01.log", "module2-2026-12-31.log",
                           "module2-2027-01-01.log"}));
    EXPECT_EQ(ReadAll(folder.filePath("module1-2026-12-31.log")), Joined({rows[0].line, rows[2].line}));
    EXPECT_EQ(ReadAll(folder.filePath("module1-2027-01-01.log")), Joined({rows[3].line, rows[5].line}));
    EXPECT_EQ(ReadAll(folder.filePath("module2-2026-12-31.log")), Joined({rows[1].line}));
    EXPECT_EQ(ReadAll(folder.filePath("module2-2027-01-01.log")), Joined({rows[4].line}));
    EXPECT_TRUE(errors.Seen().empty());
}

TEST(ExchangeLogFiles, ARestartOnTheSameDayGoesOnInTheDaysFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("module2-2026-12-16.log");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("(08:00:00.000) break\n");
    }
    TErrors errors;
    for (const char* line : {"(09:00:00.000) Timeout", "(10:00:00.000) Receive: 02"}) {
        TExchangeLogFiles files(2, errors.Handler()); // a program started anew
        files.SetFolder(dir.path());
        files.Append(1, At(2026, 12, 16, 9, 0, 0, 0), line);
    } // each goes with its lines written
    EXPECT_EQ(ReadAll(path), "(08:00:00.000) break\n(09:00:00.000) Timeout\n(10:00:00.000) Receive: 02\n");
    EXPECT_TRUE(errors.Seen().empty());
}

TEST(ExchangeLogFiles, AFolderThatIsMissingIsMadeAndOffOrAnotherFolderTakesTheLinesThatFollow) {
    QTemporaryDir dir;
    TErrors errors;
    TExchangeLogFiles files(2, errors.Handler());
    const QString first = QDir(dir.path()).filePath("logs/bench 1");
    files.SetFolder(first);
    const TDateTime day = At(2026, 12, 16, 12, 0, 0, 0);
    files.Append(0, day, "one");
    files.SetFolder({});
    EXPECT_EQ(files.Folder(), QString());
    files.Append(0, day, "not kept");
    files.SetFolder(dir.path());
    files.Append(0, day, "two");
    ASSERT_TRUE(files.Sync().Ok());
    EXPECT_EQ(ReadAll(QDir(first).filePath("module1-2026-12-16.log")), "one\n");
    EXPECT_EQ(ReadAll(QDir(dir.path()).filePath("module1-2026-12-16.log")), "two\n");
}

TEST(ExchangeLogFiles, LinesReachTheDiskWithinASecondWithoutBeingAsked) {
    QTemporaryDir dir;
    TErrors errors;
    TExchangeLogFiles files(2, errors.Handler());
    files.SetFolder(dir.path());
    const QString path = QDir(dir.path()).filePath("module1-2026-12-16.log");
    for (int round = 0; round < 2; ++round) { // the first batch, and one after the writer has slept
        const std::string line = "(12:00:00.000) round " + std::to_string(round);
        const auto queued = std::chrono::steady_clock::now();
        files.Append(0, At(2026, 12, 16, 12, 0, 0, 0), line);
        while (ReadAll(path).find(line) == std::string::npos &&
               std::chrono::steady_clock::now() - queued < std::chrono::seconds(3)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto waited = std::chrono::steady_clock::now() - queued;
        EXPECT_NE(ReadAll(path).find(line), std::string::npos);
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1000) << round;
    }
}

TEST(ExchangeLogFiles, WhenTheDiskFallsBehindTheOldestWaitingLinesGiveWayAndTheFileSaysHowMany) {
    QTemporaryDir dir;
    TErrors errors;
    TExchangeLogFiles files(2, errors.Handler(), 10);
    files.SetFolder(dir.path());
    std::vector<std::string> kept;
    for (int k = 0; k < 15; ++k) { // all within one batch's wait
        const std::string line = "line " + std::to_string(k);
        files.Append(0, At(2026, 12, 16, 12, 0, 0, k), line);
        if (k >= 5) {
            kept.push_back(line);
        }
    }
    files.Append(1, At(2026, 12, 16, 12, 0, 1, 0), "module 2 keeps its own");
    ASSERT_TRUE(files.Sync().Ok());
    kept.insert(kept.begin(), "(пропущено строк журнала: 5 — диск не успевал их записывать)");
    EXPECT_EQ(ReadAll(QDir(dir.path()).filePath("module1-2026-12-16.log")), Joined(kept));
    EXPECT_EQ(ReadAll(QDir(dir.path()).filePath("module2-2026-12-16.log")), "module 2 keeps its own\n");
}

TEST(ExchangeLogFiles, AFolderThatCannotBeWrittenIsOneErrorNamingItAndNothingIsKept) {
    const TWindowLanguage window_language; // the texts the window shows
    QTemporaryDir dir;
    const QString plain_file = QDir(dir.path()).filePath("plain");
    {
        QFile file(plain_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const QString& folder : {plain_file + "/logs", plain_file}) { // under a regular file; a regular file
        SCOPED_TRACE(folder.toStdString());
        TErrors errors;
        TExchangeLogFiles files(2, errors.Handler());
        try {
            files.SetFolder(folder);
            FAIL() << "no error";
        } catch (const TLogFolderError& error) {
            EXPECT_EQ(std::string(error.what())
                          .rfind("Не удалось записать журнал обмена в папку " +
                                     QDir::toNativeSeparators(folder).toStdString() + ": ",
                                 0),
                      0u)
                << error.what();
        }
        EXPECT_EQ(files.Folder(), QString());
        files.Append(0, At(2026, 12, 16, 12, 0, 0, 0), "line");
        ASSERT_TRUE(files.Sync().Ok());
        EXPECT_TRUE(errors.Seen().empty()); // the one error was the exception
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"plain"});
}

// A folder refused gives its reason in the message language: the system's words for the programs on the command
// line, the window's own in Russian. CheckFolder says what SetFolder would throw.
TEST(ExchangeLogFiles, AFolderRefusedGivesItsReasonInTheMessageLanguage) {
    QTemporaryDir dir;
    const QString plain_file = QDir(dir.path()).filePath("plain");
    {
        QFile file(plain_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString read_only = QDir(dir.path()).filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(read_only));
    ASSERT_TRUE(QFile::setPermissions(read_only, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
#ifdef _WIN32
    // A folder's read-only attribute does not stop Windows making files in it: that row is Posix's alone.
    const bool permissions_hold = false;
#else
    const bool permissions_hold = ::geteuid() != 0; // root writes anywhere
#endif
    const std::string not_a_directory = std::make_error_code(std::errc::not_a_directory).message();
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    const struct {
        TMessageLanguage language;
        QString folder;
        std::string reason;
    } rows[] = {
        {TMessageLanguage::English, plain_file + "/logs", not_a_directory},
        {TMessageLanguage::English, plain_file, not_a_directory},
        {TMessageLanguage::English, read_only, denied},
        {TMessageLanguage::Russian, plain_file + "/logs", "папку не удалось создать"},
        {TMessageLanguage::Russian, plain_file, "это не папка"},
        {TMessageLanguage::Russian, read_only, "нет права на запись в неё"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder.toStdString() + " " + row.reason);
        if (row.folder == read_only && !permissions_hold) {
            continue;
        }
        SetMessageLanguage(row.language);
        const std::string frame = row.language == TMessageLanguage::English
                                      ? "Cannot keep the exchange logs in the folder "
                                      : "Не удалось записать журнал обмена в папку ";
        const std::string expected = frame + QDir::toNativeSeparators(row.folder).toStdString() + ": " + row.reason;
        const TResult<void> checked = TExchangeLogFiles::CheckFolder(row.folder);
        ASSERT_FALSE(checked.Ok());
        EXPECT_EQ(checked.Error().kind, TErrorKind::Failed);
        EXPECT_EQ(checked.Error().text, expected);
        TErrors errors;
        TExchangeLogFiles files(2, errors.Handler());
        try {
            files.SetFolder(row.folder);
            ADD_FAILURE() << "no error";
        } catch (const TLogFolderError& error) {
            EXPECT_EQ(error.what(), expected);
        }
        EXPECT_EQ(files.Folder(), QString());
    }
    SetMessageLanguage(TMessageLanguage::English);
    EXPECT_TRUE(TExchangeLogFiles::CheckFolder(QDir(dir.path()).filePath("made/when/missing")).Ok());
    EXPECT_TRUE(QFileInfo(QDir(dir.path()).filePath("made/when/missing")).isDir());
}

// A writer that does not get through its batch in time (here held in the error handler, which runs on its thread
// before the batch counts as written) does not hold the owner: Sync gives up after its limit with a sentence, and
// SetFolder throws it, gives up what waits and switches logging off. Once the writer is free both work again.
TEST(ExchangeLogFiles, SyncWaitsForABusyWriterAtMostItsLimit) {
    const std::chrono::milliseconds limit(100);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(QDir(dir.path()).filePath("module1-2026-12-16.log"))); // the file cannot be opened
    std::mutex mutex;
    std::condition_variable released_changed;
    bool released = false;
    const auto release = [&] {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        released_changed.notify_all();
    };
    TExchangeLogFiles files(
        2,
        [&](int, const std::string&) {
            std::unique_lock lock(mutex);
            released_changed.wait(lock, [&] { return released; });
        },
        TExchangeLogFiles::kWaitingLineLimit, limit);
    // Released however the test ends, before the files wait for their writer to end.
    struct TReleaseAtEnd {
        std::function<void()> release;
        ~TReleaseAtEnd() { release(); }
    } const release_at_end{release};
    files.SetFolder(dir.path());
    files.Append(0, At(2026, 12, 16, 12, 0, 0, 0), "held");

    const auto asked = std::chrono::steady_clock::now();
    const TResult<void> synced = files.Sync();
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_FALSE(synced.Ok());
    EXPECT_EQ(synced.Error().kind, TErrorKind::Failed);
    EXPECT_EQ(synced.Error().text, "Cannot write the exchange log within 0.1 s: the disk does not keep up");
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, std::chrono::seconds(2));
    try {
        files.SetFolder(QDir(dir.path()).filePath("other"));
        ADD_FAILURE() << "no error";
    } catch (const TLogFolderError& error) {
        EXPECT_EQ(std::string(error.what()), synced.Error().text);
    }
    EXPECT_EQ(files.Folder(), QString());

    release();
    EXPECT_TRUE(files.Sync().Ok());
    files.SetFolder(QDir(dir.path()).filePath("other"));
    files.Append(1, At(2026, 12, 16, 12, 0, 0, 0), "free again");
    ASSERT_TRUE(files.Sync().Ok());
    EXPECT_EQ(ReadAll(QDir(dir.path()).filePath("other/module2-2026-12-16.log")), "free again\n");
}

// A day's file that fails after the folder was accepted: a full disk (a link to /dev/full) fails the write, a folder
// in the file's place fails the opening. Each is one error naming the file, and the end of writing for both modules.
TEST(ExchangeLogFiles, AFileThatFailsIsOneErrorNamingItAndTheEndOfWriting) {
    const TWindowLanguage window_language; // the texts the window shows
    const TDateTime day = At(2026, 12, 16, 12, 0, 0, 0);
    const struct {
        const char* what;
        std::function<bool(const QString& path)> spoil;
    } rows[] = {
        {"a full disk", [](const QString& path) { return QFile::link("/dev/full", path); }},
        {"a folder in the file's place", [](const QString& path) { return QDir().mkpath(path); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Windows has no full device (a link there is a shortcut file, written like any other).
#ifdef _WIN32
        const bool full_device = false;
#else
        const bool full_device = QFile::exists("/dev/full");
#endif
        if (std::string(row.what) == "a full disk" && !full_device) {
            continue;
        }
        QTemporaryDir dir;
        const QString module_1 = QDir(dir.path()).filePath("module1-2026-12-16.log");
        const QString module_2 = QDir(dir.path()).filePath("module2-2026-12-16.log");
        ASSERT_TRUE(row.spoil(module_1));
        TErrors errors;
        TExchangeLogFiles files(2, errors.Handler());
        files.SetFolder(dir.path());
        files.Append(1, day, "module 2 before");
        ASSERT_TRUE(files.Sync().Ok());
        ASSERT_EQ(ReadAll(module_2), "module 2 before\n");

        for (int k = 0; k < 100; ++k) {
            files.Append(0, day, "module 1 line");
        }
        ASSERT_TRUE(files.Sync().Ok());
        const auto seen = errors.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, 0);
        EXPECT_EQ(seen[0].second.rfind("Не удалось записать журнал обмена в файл " +
                                           QDir::toNativeSeparators(module_1).toStdString() + ": ",
                                       0),
                  0u)
            << seen[0].second;
        EXPECT_GT(seen[0].second.size(), ("Не удалось записать журнал обмена в файл " +
                                          QDir::toNativeSeparators(module_1).toStdString() + ": ")
                                             .size()); // and the system's reason
        EXPECT_EQ(files.Folder(), QString());

        for (int k = 0; k < 100; ++k) {
            files.Append(0, day, "module 1 after");
            files.Append(1, day, "module 2 after");
        }
        ASSERT_TRUE(files.Sync().Ok());
        EXPECT_EQ(errors.Seen().size(), 1u);
        EXPECT_EQ(ReadAll(module_2), "module 2 before\n");

        // Set again, to a folder that works, it writes again.
        QTemporaryDir other;
        files.SetFolder(other.path());
        files.Append(0, day, "again");
        ASSERT_TRUE(files.Sync().Ok());
        EXPECT_EQ(ReadAll(QDir(other.path()).filePath("module1-2026-12-16.log")), "again\n");
        EXPECT_EQ(errors.Seen().size(), 1u);
    }
}

} // namespace
