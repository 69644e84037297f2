#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/control/http_client.h"

// The window program itself, run on the offscreen platform with a settings folder of its own. Windows has no signal
// one program sends another, and nothing there closes the error box of the offscreen platform from outside (it has
// no window that WM_CLOSE reaches): the tests that stop the program from outside are built on Posix systems only.
namespace {

constexpr int kWaitMsecs = 20000;

class TProgram {
public:
    explicit TProgram(const QString& config_home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", config_home);
        environment.insert("SIMULATOR_TALVEN_PORTS", "/tmp/talven-program-test-port-a");
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(TALVEN_WINDOW_PROGRAM));
    }
    ~TProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMsecs);
        }
    }

    void Start(const QStringList& arguments) {
        process.setArguments(arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted(kWaitMsecs));
    }
    // Waits for a whole line on the error output; false when the program ends or stays silent.
    bool WaitForErrorLine() {
        QElapsedTimer timer;
        timer.start();
        while (!error_output.contains('\n') && timer.elapsed() < kWaitMsecs) {
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning) {
                break;
            }
            error_output += process.readAllStandardError();
        }
        return error_output.contains('\n');
    }
#ifndef _WIN32
    void Signal(int signal_number) {
        if (process.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(process.processId()), signal_number);
        }
    }
#endif
    // The exit code, or -1 when the program did not end by itself (it crashed, a signal ended it, it hung).
    int Finish() {
        if (!process.waitForFinished(kWaitMsecs)) {
            return -1;
        }
        error_output += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString ErrorOutput() const { return QString::fromUtf8(error_output); }

private:
    QProcess process;
    QByteArray error_output;
};

#ifndef _WIN32
quint16 FreePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ProfileFile(const QTemporaryDir& config_home, const QString& profile) {
    return QDir(config_home.path()).filePath(QStringLiteral("Orlanvik/Simulator_Talven-%1.conf").arg(profile));
}
#endif

} // namespace

#ifndef _WIN32
// A logout, systemctl or Ctrl+C ends the program as the window's close button does: the same settings file.
TEST(WindowProgram, SigtermAndSigintSaveTheSettingsAsAClose) {
    QTemporaryDir config_home;
    QTemporaryDir work;
    const QString scenario = QDir(work.path()).filePath("close.json");
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"steps": [{"at": 0, "op": "network", "body": {"method": "current"}},
                             {"at": 0.2, "op": "exit"}]})");
    file.close();
    {
        TProgram closed(config_home.path());
        closed.Start({"--profile", "closed", "--scenario", scenario});
        ASSERT_EQ(closed.Finish(), 0) << closed.ErrorOutput().toStdString();
    }
    const QByteArray closed_settings = ReadAll(ProfileFile(config_home, "closed"));
    ASSERT_TRUE(closed_settings.contains("Method=1")) << closed_settings.toStdString();

    for (const int signal_number : {SIGTERM, SIGINT}) {
        const QString profile = QStringLiteral("signal%1").arg(signal_number);
        const quint16 port = FreePort();
        ASSERT_NE(port, 0);
        TProgram signalled(config_home.path());
        signalled.Start({"--profile", profile, "--control", QString::number(port)});
        THttpClient client(port);
        THttpReply reply;
        QElapsedTimer timer;
        timer.start();
        while ((reply = client.Post("/api/v1/network", R"({"method": "current"})")).status == 0 &&
               timer.elapsed() < kWaitMsecs) {
            QThread::msleep(50);
        }
        ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
        signalled.Signal(signal_number);
        EXPECT_EQ(signalled.Finish(), 0) << signal_number << ": " << signalled.ErrorOutput().toStdString();
        EXPECT_EQ(ReadAll(ProfileFile(config_home, profile)), closed_settings) << signal_number;
    }
}

// A command line the program cannot use ends it with 2, as the program without a window does; the reason goes to
// the error output (and to an error box, which a SIGTERM closes here).
TEST(WindowProgram, BadUsageExitsWithTwo) {
    struct TCase {
        QStringList arguments;
        const char* reason; // in the error output
    };
    for (const TCase& c : {
             TCase{{"--no-such-option"}, "no-such-option"},
             TCase{{"--profile"}, "profile"},
             TCase{{"--profile", "two words"}, "two words"},
             TCase{{"--seed", "-1"}, "seed"},
             TCase{{"--language", "de"}, "language"},
         }) {
        QTemporaryDir config_home;
        TProgram program(config_home.path());
        program.Start(c.arguments);
        EXPECT_TRUE(program.WaitForErrorLine()) << c.arguments.join(' ').toStdString();
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Finish(), 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(program.ErrorOutput().contains(QLatin1String(c.reason)))
            << c.arguments.join(' ').toStdString() << ": " << program.ErrorOutput().toStdString();
    }
    QTemporaryDir config_home;
    TProgram program(config_home.path());
    program.Start({"--version"});
    EXPECT_EQ(program.Finish(), 0) << "good usage still ends as before";
}
#endif

// A scenario run unattended tells its caller that a step failed: its exit ends the program with 3, not 0.
TEST(WindowProgram, AScenarioExitAfterAFailedStepEndsWithThree) {
    QTemporaryDir config_home;
    QTemporaryDir work;
    const QString scenario = QDir(work.path()).filePath("failing.json");
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An event while the modules are stopped is refused: a failed step.
    file.write(R"({"steps": [{"at": 0, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 5,
                                                               "extremum": 7000}},
                             {"at": 0.2, "op": "exit"}]})");
    file.close();
    TProgram program(config_home.path());
    program.Start({"--profile", "failing", "--scenario", scenario});
    EXPECT_EQ(program.Finish(), 3) << program.ErrorOutput().toStdString();
}

#ifndef _WIN32
// Two programs on one profile would fight over its ports and settings: the second is refused, in the window's
// language, naming the first.
TEST(WindowProgram, ASecondProgramOnTheSameProfileIsRefused) {
    QTemporaryDir config_home;
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    TProgram first(config_home.path());
    first.Start({"--profile", "shared", "--control", QString::number(port)});
    THttpClient client(port);
    QElapsedTimer timer;
    timer.start();
    while (client.Get("/api/v1/state").status != 200 && timer.elapsed() < kWaitMsecs) {
        QThread::msleep(50);
    }
    TProgram second(config_home.path());
    second.Start({"--profile", "shared"});
    EXPECT_TRUE(second.WaitForErrorLine());
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Finish(), 1);
    EXPECT_TRUE(second.ErrorOutput().contains(QStringLiteral("Профиль «shared» занят другой программой (PID")))
        << second.ErrorOutput().toStdString();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Finish(), 0);
}
#endif
