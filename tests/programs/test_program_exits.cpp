// The exit codes of the three programs, one row per cause: what the machine refuses (a port, the control address, a
// file that cannot be read) ends with 1, bad usage (an option, a scenario wrong as written) with 2, a scenario's exit
// after a failed step with 3; each names its cause on the error output.
#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMsecs = 20000;

// Two ports that no machine has, each its own device: on Windows a port is COM and its number, so they are high
// numbers there (any other name is COM1 for both).
#ifdef _WIN32
#define TALVEN_MISSING_PORT_1 "COM201"
#define TALVEN_MISSING_PORT_2 "COM202"
#else
#define TALVEN_MISSING_PORT_1 "/dev/talven-missing-1"
#define TALVEN_MISSING_PORT_2 "/dev/talven-missing-2"
#endif

enum class TProgram { Window, Headless, Master };

const char* PathOf(TProgram program) {
    switch (program) {
    case TProgram::Window:
        return TALVEN_WINDOW_PROGRAM;
    case TProgram::Headless:
        return TALVEN_HEADLESS_PROGRAM;
    case TProgram::Master:
        return TALVEN_MASTER_PROGRAM;
    }
    return "";
}

// The window program's exit code after its error box when nothing could close the box (Windows).
constexpr int kBoxNotClosed = -2;

struct TOutcome {
    int exit_code = -1; // -1: the program did not end by itself (it crashed, hung or did not start)
    QString errors;
};

// Runs a program to its end with its settings in a folder of their own. The window keeps its error box open after a
// start-up refusal: once the reason is on the error output a SIGTERM closes the box, and the refusal's exit code
// stands.
TOutcome RunToEnd(TProgram program, const QStringList& arguments, const QString& config_home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(PathOf(program)), arguments);
    if (!process.waitForStarted(kWaitMsecs)) {
        return {};
    }
    QByteArray errors;
    if (program == TProgram::Window) {
        QElapsedTimer timer;
        timer.start();
        while (!errors.contains('\n') && process.state() == QProcess::Running && timer.elapsed() < kWaitMsecs) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
        }
        if (process.state() == QProcess::Running) {
#ifdef _WIN32
            // Windows has no signal one program sends another, and the box of the offscreen platform has no window
            // that WM_CLOSE reaches: the program is ended, and only its cause is known.
            process.kill();
            process.waitForFinished(kWaitMsecs);
            return {kBoxNotClosed, QString::fromUtf8(errors + process.readAllStandardError())};
#else
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
#endif
        }
    }
    if (!process.waitForFinished(kWaitMsecs)) {
        process.kill();
        process.waitForFinished(kWaitMsecs);
        return {};
    }
    errors += process.readAllStandardError();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(errors)};
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

TEST(ProgramExits, EachCauseEndsWithItsCodeAndIsNamed) {
    QTemporaryDir files;
    // The control port another program holds.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString busy = QString::number(holder.serverPort());
    const QString nowhere = QDir(files.path()).filePath(QStringLiteral("missing/file.json"));
    // Refused field by field before anything runs: the event lacks its phase, duration and extremum.
    const QString invalid =
        WriteFile(files, QStringLiteral("invalid.json"),
                  R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "event", "body": {"kind": "sag"}}]})");
    // Its start fails on ports that do not exist; the exit after it then ends the program.
    const QString failing = WriteFile(files, QStringLiteral("failing.json"),
                                      R"({"steps": [{"at": 0, "op": "start"}, {"at": 0.1, "op": "exit"}]})");
    const QStringList missing_ports{QStringLiteral("--port1"), QStringLiteral(TALVEN_MISSING_PORT_1),
                                    QStringLiteral("--port2"), QStringLiteral(TALVEN_MISSING_PORT_2)};
    const struct {
        const char* what;
        TProgram program;
        QStringList arguments;
        int exit_code;
        const char* cause; // on the error output
    } rows[] = {
        {"headless: an unknown option", TProgram::Headless, {"--bogus"}, 2, "Unknown option 'bogus'."},
        {"headless: ports that do not exist", TProgram::Headless, missing_ports, 1,
         "Cannot start module 1: The port " TALVEN_MISSING_PORT_1 " does not exist."},
        {"headless: the control port in use", TProgram::Headless, missing_ports + QStringList{"--control", busy}, 1,
         "--control: The control interface cannot listen on 127.0.0.1 port "},
        {"headless: a scenario that cannot be read", TProgram::Headless,
         missing_ports + QStringList{"--scenario", nowhere}, 1, "Cannot read the scenario "},
        {"headless: a configuration that cannot be read",
         TProgram::Headless,
         {"--config", nowhere},
         1,
         "Cannot read the configuration "},
        {"headless: a ready file in a folder that does not exist", TProgram::Headless,
         missing_ports + QStringList{"--ready-file", nowhere}, 1, "--ready-file: the folder "},
        {"headless: an invalid scenario", TProgram::Headless, missing_ports + QStringList{"--scenario", invalid}, 2,
         "is not valid: step 2 (\"event\")"},
        {"headless: a scenario's step that fails", TProgram::Headless,
         missing_ports + QStringList{"--scenario", failing}, 3,
         "step 1 (start): The port " TALVEN_MISSING_PORT_1 " does not exist."},
        {"master: an unknown option",
         TProgram::Master,
         {"poll", "--port1", "ttyS0", "--speed", "9600"},
         2,
         "Unknown option 'speed'"},
        {"master: a port that does not exist",
         TProgram::Master,
         {"poll", "--port1", TALVEN_MISSING_PORT_1, "--count", "1"},
         1,
         "module 1: cannot open " TALVEN_MISSING_PORT_1},
        {"window: an unknown option", TProgram::Window, {"--bogus"}, 2, "bogus"},
        {"window: the control port in use",
         TProgram::Window,
         {"--control", busy},
         1,
         "--control: The control interface cannot listen on 127.0.0.1 port "},
        {"window: a scenario that cannot be read",
         TProgram::Window,
         {"--scenario", nowhere},
         1,
         "Cannot read the scenario "},
        {"window: a ready file in a folder that does not exist",
         TProgram::Window,
         {"--ready-file", nowhere},
         1,
         "--ready-file: the folder "},
        {"window: an invalid scenario",
         TProgram::Window,
         {"--scenario", invalid},
         2,
         "is not valid: step 2 (\"event\")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QTemporaryDir config_home;
        const TOutcome outcome = RunToEnd(row.program, row.arguments, config_home.path());
        if (outcome.exit_code != kBoxNotClosed) {
            EXPECT_EQ(outcome.exit_code, row.exit_code) << outcome.errors.toStdString();
        }
        EXPECT_TRUE(outcome.errors.contains(QString::fromUtf8(row.cause))) << outcome.errors.toStdString();
    }
}

} // namespace
