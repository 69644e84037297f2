// The program without a window with its standard output on a pipe that nobody reads, while a master polls both
// modules over pseudo-terminals and a client asks for the state every 100 ms: every answer comes at once, and once
// the pipe is read, the line that counts the dropped exchange lines accounts for every line the modules logged.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "module/frame_layout.h"
#include "tests/control/http_client.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

extern char** environ;

namespace {

constexpr int kPollMsecs = 20000;
constexpr int kStateEveryMsecs = 100;
constexpr qint64 kAnswerLimitMsecs = 100;

// The program started with its standard output on a pipe of the test's own, read only when the test says so (a
// QProcess would read it in the event loop), and its error output in a file.
class TUnreadProgram {
public:
    TUnreadProgram(const QStringList& arguments, const QString& folder) {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_fd = fds[0];
        errors_path = folder + QStringLiteral("/errors");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const QByteArray errors_file = QFile::encodeName(errors_path);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<QByteArray> texts{QByteArrayLiteral(TALVEN_HEADLESS_PROGRAM)};
        for (const QString& argument : arguments) {
            texts.push_back(argument.toLocal8Bit());
        }
        std::vector<char*> argv;
        argv.reserve(texts.size() + 1);
        for (QByteArray& text : texts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        environment.remove(QStringLiteral("JOURNAL_STREAM"));
        std::vector<QByteArray> variables;
        for (const QString& variable : environment.toStringList()) {
            variables.push_back(variable.toLocal8Bit());
        }
        std::vector<char*> envp;
        envp.reserve(variables.size() + 1);
        for (QByteArray& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~TUnreadProgram() {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(read_fd);
    }
    TUnreadProgram(const TUnreadProgram&) = delete;
    TUnreadProgram& operator=(const TUnreadProgram&) = delete;

    pid_t Pid() const { return pid; }
    // Reads the pipe until the text holds the wanted text, the pipe ends or nothing comes for the quiet time.
    const std::string& ReadUntil(const std::string& wanted, int quiet_msecs = 3000) {
        while (wanted.empty() || out.find(wanted) == std::string::npos) {
            pollfd readable{read_fd, POLLIN, 0};
            if (::poll(&readable, 1, quiet_msecs) <= 0) {
                break;
            }
            char buffer[65536];
            const ssize_t got = ::read(read_fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    // Stops the program with SIGTERM and reads its output to the end; gives the exit code, -1 when it crashed.
    int Stop() {
        ::kill(pid, SIGTERM);
        ReadUntil(std::string(1, '\0'));
        int status = 0;
        ::waitpid(pid, &status, 0);
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    QString Errors() const {
        QFile file(errors_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    pid_t pid = -1;
    int read_fd = -1;
    bool ended = false;
    QString errors_path;
    std::string out;
};

// A master that asks one module for a full reply as soon as the last one is in (or lost), at most every 2 ms.
class TMaster {
public:
    TMaster(TPtyPair& pty, std::uint32_t module_address) : line(pty), address(module_address) {}

    void Step() {
        if (line.Unread() >= frame::kFullReplySize || since.elapsed() > 200 || !since.isValid()) {
            line.TakeReceived();
            line.Send(BuildFullRequest(address, 0x03, ++requests));
            since.start();
        }
    }
    std::uint32_t Requests() const { return requests; }

private:
    TPtyPair& line;
    std::uint32_t address;
    std::uint32_t requests = 0;
    QElapsedTimer since;
};

std::int64_t LogLineCount(THttpClient& client, int module) {
    const THttpReply reply = client.Get(QStringLiteral("/api/v1/modules/%1/log?from=1000000000000").arg(module));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    return reply.body.value(QStringLiteral("next")).toInteger(-1);
}

TEST(HeadlessOutputPty, AnOutputNobodyReadsHoldsNoAnswerBackAndTheDroppedLinesAreCountedExactly) {
    TPtyPair line_1, line_2;
    QTemporaryDir folder;
    const QString ready = folder.filePath(QStringLiteral("ready.json"));
    TUnreadProgram program({QStringLiteral("--port1"), QString::fromStdString(line_1.SlavePath()),
                            QStringLiteral("--port2"), QString::fromStdString(line_2.SlavePath()),
                            QStringLiteral("--control"), QStringLiteral("0"), QStringLiteral("--ready-file"), ready},
                           folder.path());
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready); }, 10000)) << program.Errors().toStdString();
    QFile ready_file(ready);
    ASSERT_TRUE(ready_file.open(QIODevice::ReadOnly));
    const QUrl control(
        QJsonDocument::fromJson(ready_file.readAll()).object().value(QStringLiteral("control")).toString());
    ASSERT_GT(control.port(), 0);
    THttpClient client(static_cast<quint16>(control.port()));

    TMaster master_1(line_1, 1), master_2(line_2, 2);
    QTimer polling;
    polling.setTimerType(Qt::PreciseTimer);
    QObject::connect(&polling, &QTimer::timeout, [&] {
        master_1.Step();
        master_2.Step();
    });
    polling.start(2);

    qint64 worst_msecs = 0;
    int answers = 0;
    QElapsedTimer run;
    run.start();
    for (qint64 next = 0; next < kPollMsecs; next += kStateEveryMsecs) {
        PumpFor(static_cast<int>(std::max<qint64>(0, next - run.elapsed())));
        QElapsedTimer answer;
        answer.start();
        const THttpReply state = client.Get(QStringLiteral("/api/v1/state"));
        worst_msecs = std::max(worst_msecs, answer.elapsed());
        ASSERT_EQ(state.status, 200) << "no answer " << answer.elapsed() << " ms into a request, after " << answers
                                     << " answers";
        ++answers;
    }
    polling.stop();
    // The last exchanges reach the output with the modules' next report, at most a second later.
    PumpFor(1500);
    const std::int64_t logged = LogLineCount(client, 1) + LogLineCount(client, 2);

    const std::string& out = program.ReadUntil(" dropped: the output was not read.\n");
    EXPECT_EQ(program.Stop(), 0) << program.Errors().toStdString();
    std::int64_t printed = 0;
    std::int64_t dropped = 0;
    const QRegularExpression count(QStringLiteral("^(\\d+) exchange lines? dropped: the output was not read\\.$"));
    for (const QString& line : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("1 (")) || line.startsWith(QLatin1String("2 ("))) {
            ++printed;
        } else if (const QRegularExpressionMatch match = count.match(line); match.hasMatch()) {
            dropped += match.captured(1).toLongLong();
        }
    }
    std::printf("%d answers to GET /api/v1/state, the slowest in %lld ms; %u and %u requests; %lld lines logged, "
                "%lld printed, %lld dropped\n",
                answers, static_cast<long long>(worst_msecs), master_1.Requests(), master_2.Requests(),
                static_cast<long long>(logged), static_cast<long long>(printed), static_cast<long long>(dropped));
    EXPECT_LE(worst_msecs, kAnswerLimitMsecs);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(printed + dropped, logged);
    // Both modules answered all along; the counters at the stop were not dropped.
    EXPECT_GT(master_1.Requests(), 1000u);
    EXPECT_GT(master_2.Requests(), 1000u);
    EXPECT_TRUE(out.find("\nmodule 1: ") != std::string::npos && out.find("\nmodule 2: ") != std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_FALSE(QFile::exists(ready));
}

} // namespace
