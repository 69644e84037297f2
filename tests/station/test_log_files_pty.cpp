// The bench keeping its exchange logs on disk while a master drives it over real pseudo-terminals: the files hold
// exactly the lines of the hosts' logs, a Start does not empty them, and a file that fails is one error in the
// module's reports while the modules go on answering.
#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/message_language.h"

#include "module/frame_layout.h"
#include "platform/clock.h"
#include "station/bench.h"
#include "station/log_files.h"
#include "tests/module/reference_frames.h"
#include "tests/support/bench_start.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

// The window speaks Russian: its error box shows these texts in its language while the object lives.
struct TWindowLanguage {
    TWindowLanguage() { SetMessageLanguage(TMessageLanguage::Russian); }
    ~TWindowLanguage() { SetMessageLanguage(TMessageLanguage::English); }
    TWindowLanguage(const TWindowLanguage&) = delete;
    TWindowLanguage& operator=(const TWindowLanguage&) = delete;
};

using namespace reference_frames;

QString Device(const TPtyPair& pty) {
    return QString::fromStdString(pty.SlavePath());
}

// Every line of a module's files in the folder, the days in order (a run may cross midnight).
std::vector<std::string> FileLines(const QString& folder, int module) {
    std::vector<std::string> lines;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("module%1-*.log").arg(module + 1)}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string text = file.readAll().toStdString();
        EXPECT_TRUE(text.empty() || text.back() == '\n') << name.toStdString();
        std::size_t begin = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
            lines.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    return lines;
}

// The errors both hosts report, taken on this thread as a view takes them.
class TErrorView {
public:
    explicit TErrorView(TBench& bench) {
        for (int k = 0; k < TBench::kModules; ++k) {
            TModuleOutbox* outbox = &bench.Outbox(k);
            QObject::connect(outbox, &TModuleOutbox::ReportsWaiting, &context, [this, outbox, k] {
                for (const THostReport& report : outbox->TakeReports()) {
                    if (report.error) {
                        errors.emplace_back(k, *report.error);
                    }
                }
            });
        }
    }
    std::vector<std::pair<int, std::string>> errors;

private:
    QObject context;
};

// Requests the master sends module 1: short and full replies, with now and then a frame the module ignores and
// discards at its time-out.
class TMaster {
public:
    explicit TMaster(TPtyPair& pty_line) : line(pty_line) {}

    // Sends count requests; gives the number answered as expected.
    int Drive(int count) {
        int answered = 0;
        for (int k = 0; k < count; ++k) {
            const auto seconds = static_cast<std::uint32_t>(sent++);
            if (k % 700 == 350) {
                line.Send(kWrongCrcRequestModule1);
                PumpFor(kRequestTimeoutMsecs + 150); // to the time-out: a "Timeout" line
                line.TakeReceived();
                continue;
            }
            const bool full = k % 3 == 0;
            line.Send(full ? BuildFullRequest(1, frame::kStatusGps, seconds) : BuildRequest(1, 0, seconds));
            const std::size_t size = full ? frame::kFullReplySize : frame::kShortReplySize;
            answered += line.AwaitBytes(size).size() == size ? 1 : 0;
        }
        return answered;
    }

private:
    TPtyPair& line;
    std::uint64_t sent = 0;
};

// A module logs a reply on its own thread after writing it, and takes a Stop from its mailbox after that: a state
// read fresh from each module comes back once everything before it, the last log line included, is done.
void SettleBothModules(TBench& bench) {
    for (int k = 0; k < TBench::kModules; ++k) {
        ASSERT_TRUE(PumpUntil([&bench, k] { return bench.FreshModuleState(k).Ok(); }, 10000)) << "module " << k + 1;
    }
}

TEST(LogFilesPty, TheFilesHoldExactlyTheHostsLinesAcrossARestart) {
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    TBench bench(TBench::TThreads::Own);
    TErrorView view(bench);
    ASSERT_TRUE(bench.SetLogFolder(dir.path()).Ok());
    bench.Init();
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    ASSERT_TRUE(StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2}).Ok());

    TMaster master(line_1);
    ASSERT_EQ(master.Drive(1500), 1498);
    line_2.Send(kRequestModule2);
    ASSERT_EQ(line_2.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);
    ASSERT_TRUE(bench.Stop().Ok());
    SettleBothModules(bench); // every line of the replies above is logged by now
    const std::vector<std::string> first_run = bench.LogLines(0);
    const std::vector<std::string> module_2 = bench.LogLines(1);
    ASSERT_EQ(bench.ModuleState(0).line_count, first_run.size()); // none gone from the host's log yet

    // Start empties the log box, not the file.
    ASSERT_TRUE(StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2}).Ok());
    EXPECT_TRUE(bench.LogLines(0).empty());
    ASSERT_EQ(master.Drive(1500), 1498);
    ASSERT_TRUE(bench.Stop().Ok());
    SettleBothModules(bench);
    std::vector<std::string> expected = first_run;
    const std::vector<std::string> second_run = bench.LogLines(0);
    expected.insert(expected.end(), second_run.begin(), second_run.end());
    ASSERT_GE(expected.size(), 6000u); // a request and its reply, at least a line each
    EXPECT_EQ(std::count(expected.begin(), expected.end(), std::string()), 0);
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& line) { return line.ends_with(") Timeout"); }),
              4);

    ASSERT_TRUE(bench.SetLogFolder({}).Ok()); // writes what waits, then stops
    EXPECT_EQ(FileLines(dir.path(), 0), expected);
    EXPECT_EQ(FileLines(dir.path(), 1), module_2);
    EXPECT_TRUE(view.errors.empty());
}

TEST(LogFilesPty, AFolderOrAFileThatCannotBeWrittenIsOneErrorAndTheModulesGoOnAnswering) {
    const TWindowLanguage window_language; // the texts the window shows
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    TBench bench(TBench::TThreads::Own);
    TErrorView view(bench);
    bench.Init();
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    ASSERT_TRUE(StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2}).Ok());
    TMaster master(line_1);

    // A folder under a regular file: refused at once, nothing else happens.
    const QString plain = QDir(dir.path()).filePath(QStringLiteral("plain"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const TResult<void> refused = bench.SetLogFolder(plain + QStringLiteral("/logs"));
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().kind, TErrorKind::Failed);
    EXPECT_EQ(bench.LogFolder(), QString());
    EXPECT_EQ(master.Drive(50), 50);

    // Module 1's files of today and tomorrow on a full disk: the first batch fails, once.
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full";
    }
    const QString logs = QDir(dir.path()).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    const TDateTime now = LocalNow();
    QString full_file;
    for (const TDateTime day : {now, AddSeconds(now, 86400)}) {
        const QString path = QDir(logs).filePath(TExchangeLogFiles::FileName(0, day));
        full_file = full_file.isEmpty() ? path : full_file;
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    }
    ASSERT_TRUE(bench.SetLogFolder(logs).Ok());
    EXPECT_EQ(bench.LogFolder(), logs);
    EXPECT_EQ(master.Drive(300), 300);
    ASSERT_TRUE(PumpUntil([&] { return !view.errors.empty(); }, 3000));
    EXPECT_EQ(master.Drive(300), 300); // answering all the while
    PumpFor(TExchangeLogFiles::kWriteDelayMsecs + 500);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0].first, 0);
    EXPECT_TRUE(view.errors[0].second.starts_with("Не удалось записать журнал обмена в файл "))
        << view.errors[0].second;
    EXPECT_NE(view.errors[0].second.find(logs.toStdString() + "/module1-"), std::string::npos) << view.errors[0].second;
    EXPECT_EQ(bench.LogFolder(), QString());                                                           // off
    EXPECT_EQ(QDir(logs).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 2); // the links
}

} // namespace
