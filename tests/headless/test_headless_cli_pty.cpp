// The command line of the program without a window, run as a script runs it: exit codes, the lines and the ready
// file that say it is ready, a control port the system picks, the settings it saves, one program per profile and
// ports that cannot be opened, its modules on pseudo-terminals.
#include <csignal>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "tests/control/http_client.h"
#include "tests/support/event_pump.h"
#include "tests/support/master_end.h"
#include "tests/support/pty_pair.h"
#include "tests/support/tcp_peer.h"

namespace {

// Starts the program with its settings in a folder of the test's own.
void StartProgram(QProcess& program, const QTemporaryDir& config_home, const QStringList& arguments) {
    // The system environment is the base, so only the two variables set below differ from what any
    // program started here would see.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    // The C locale keeps system messages in English; a test below compares one word for word.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    program.setProcessEnvironment(environment);
    // The path comes from the build as a string literal. The call returns without waiting, so
    // callers wait for output, a file or the end.
    program.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM), arguments);
}

// What a finished program leaves behind, with its two output channels kept apart.
struct TRun {
    int exit_code = -1;
    QString out, errors;
};

// For runs that end by themselves: waits up to 15 seconds and reads both channels only after the
// end, so the texts are complete.
TRun RunToEnd(const QTemporaryDir& config_home, const QStringList& arguments) {
    QProcess program;
    StartProgram(program, config_home, arguments);
    EXPECT_TRUE(program.waitForFinished(15000));
    // After a crash the exit code means nothing, so the kind of exit is checked as well.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

// The options that put both modules on the test's lines; callers append their own with the stream
// operator.
QStringList Ports(const TPtyPair& line_1, const TPtyPair& line_2) {
    return {QStringLiteral("--port1"), QString::fromStdString(line_1.SlavePath()), QStringLiteral("--port2"),
            QString::fromStdString(line_2.SlavePath())};
}

// Reads the program's output until it holds the text, or the deadline passes; gives all read so far.
QString AwaitOutput(QProcess& program, const QString& text, int timeout_msecs = 10000) {
    QString out;
    // The wait also ends when the program does, so a failed start shows at once and not after the
    // whole deadline.
    PumpUntil(
        [&] {
            // Every read empties the process's buffer, so the pieces are joined here. A caller
            // that reads on later must put its text after the returned one.
            out += QString::fromUtf8(program.readAllStandardOutput());
            return out.contains(text) || program.state() == QProcess::NotRunning;
        },
        timeout_msecs);
    return out;
}

// The exact text the program prints once its modules are open, one line for each module. With
// address_2 = 300 the second line ends in "address 300".
QString ReadyLines(const TPtyPair& line_1, const TPtyPair& line_2, int address_1 = 1, int address_2 = 2) {
    return QStringLiteral("module 1: %1, address %2\nmodule 2: %3, address %4\n")
        .arg(QString::fromStdString(line_1.SlavePath()))
        .arg(address_1)
        .arg(QString::fromStdString(line_2.SlavePath()))
        .arg(address_2);
}

// The system picks the port, and the probe lets go of it on return so that the program can listen
// there.
quint16 FreeTcpPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

TEST(HeadlessCommandLine, BadUseExitsWithTwoAndSaysWhatIsWrong) {
    // A port that exists, so the cases with only --port1 fail for the missing second module and
    // not for a bad path.
    TPtyPair line_1;
    const QString port_1 = QString::fromStdString(line_1.SlavePath());
    // The texts are beginnings: several end where the message goes on with more advice, so they
    // are compared with startsWith.
    const struct {
        QStringList arguments;
        const char* error;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "Unknown option 'bogus'."},
        {{QStringLiteral("--port1")}, "Missing value after '--port1'."},
        {{QStringLiteral("stray")}, "Unexpected argument 'stray'."},
        {{QStringLiteral("--profile"), QStringLiteral("no spaces")},
         "--profile: \"no spaces\" is not a profile name: only Latin letters, digits, \"-\" and \"_\", at most 64 of "
         "them."},
        {{QStringLiteral("--seed"), QStringLiteral("x")}, "--seed: \"x\" is not a whole number from 0 to 4294967295"},
        {{}, "No port for the modules given or saved: give --port1 and --port2 "},
        {{QStringLiteral("--port1"), port_1}, "No port for module 2 given or saved: give --port2 "},
        {{QStringLiteral("--port1"), port_1, QStringLiteral("--port2"), port_1},
         "--port1 and --port2: both modules are on "},
        {{QStringLiteral("--save-settings")}, "--save-settings needs at least one of --port1, --port2, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // A fresh folder for each case: saved ports would otherwise make the case without
        // arguments a valid start.
        QTemporaryDir config_home;
        const TRun run = RunToEnd(config_home, c.arguments);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.errors.startsWith(QString::fromUtf8(c.error))) << run.errors.toStdString();
        // Nothing may reach standard output, so a script that reads it cannot take the error for a
        // ready line.
        EXPECT_EQ(run.out, QString());
    }
}

TEST(HeadlessCommandLine, EveryPortThatCannotBeOpenedIsReported) {
    QTemporaryDir config_home;
    const TRun run = RunToEnd(config_home, {QStringLiteral("--port1"), QStringLiteral("/dev/talven-missing-1"),
                                            QStringLiteral("--port2"), QStringLiteral("/dev/talven-missing-2")});
    // The options are well-formed and the machine lacks the ports, so the code is 1 and not the 2
    // of bad use.
    EXPECT_EQ(run.exit_code, 1);
    // Module 2 is tried although module 1 has already failed, so one run names both problems.
    EXPECT_EQ(run.errors, QStringLiteral("Cannot start module 1: The port /dev/talven-missing-1 does not exist.\n"
                                         "Cannot start module 2: The port /dev/talven-missing-2 does not exist.\n"));
}

TEST(HeadlessCommandLine, SaysWhereTheModulesAndTheControlInterfaceListenOnceReady) {
    TPtyPair line_1, line_2;
    QTemporaryDir config_home;
    // Chosen beforehand, so that the whole expected text can be written before the program starts.
    const quint16 control_port = FreeTcpPort();
    QProcess program;
    StartProgram(program, config_home,
                 Ports(line_1, line_2) << QStringLiteral("--address2") << QStringLiteral("300")
                                       << QStringLiteral("--control") << QString::number(control_port));
    const QString expected =
        ReadyLines(line_1, line_2, 1, 300) + QStringLiteral("control: http://127.0.0.1:%1/api/v1\n").arg(control_port);
    const QString out = AwaitOutput(program, expected);
    // The ready lines must come first, with nothing printed ahead of them.
    EXPECT_TRUE(out.startsWith(expected)) << out.toStdString() << program.readAllStandardError().toStdString();
    // On Unix this sends SIGTERM; exit code 0 shows that the program ended in order and was not
    // killed by the signal.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

// The port in the ready line, or 0 when there is none.
quint16 ReadyControlPort(const QString& out) {
    // The pattern needs the line break after the address, so a port number read only in part
    // cannot match.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\ncontrol: http://127\\.0\\.0\\.1:(\\d+)/api/v1\n")).match(out);
    return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
}

// A file that cannot be read or parsed gives an empty object, so the caller's checks fail on
// missing values.
QJsonObject ReadJsonFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Port 0 takes a free port the system picks; the ready line and the ready file name the port the interface listens
// on, written once the modules are open, and nothing else is left in the file's folder.
TEST(HeadlessCommandLine, AFreeControlPortIsTheOneTheReadyLineAndFileName) {
    // Port 0 is given once by itself and once with a host; both forms must lead to the same
    // address.
    for (const char* control : {"0", "127.0.0.1:0"}) {
        SCOPED_TRACE(control);
        TPtyPair line_1, line_2;
        QTemporaryDir config_home;
        const QString ready = config_home.filePath(QStringLiteral("run/ready.json"));
        // A folder of its own, since the settings folder may hold other files and the listing
        // below must show the ready file alone.
        ASSERT_TRUE(QDir().mkpath(config_home.filePath(QStringLiteral("run"))));
        QProcess program;
        StartProgram(program, config_home,
                     Ports(line_1, line_2)
                         << QStringLiteral("--address2") << QStringLiteral("300") << QStringLiteral("--control")
                         << QString::fromLatin1(control) << QStringLiteral("--ready-file") << ready);
        // The control address ends the last ready line, so the module lines are complete by then.
        const QString out = AwaitOutput(program, QStringLiteral("/api/v1\n"));
        const quint16 port = ReadyControlPort(out);
        ASSERT_NE(port, 0) << out.toStdString() << program.readAllStandardError().toStdString();
        EXPECT_TRUE(out.startsWith(ReadyLines(line_1, line_2, 1, 300))) << out.toStdString();
        // Proves that the printed port is the one really listened on.
        THttpClient client(port);
        EXPECT_EQ(client.Get(QStringLiteral("/api/v1/state")).status, 200);

        // The ready line and the file need not appear at the same moment, so the file gets a wait
        // of its own.
        ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready); }, 5000));
        const QJsonObject object = ReadJsonFile(ready);
        // Lets a script signal the program by the file alone.
        EXPECT_EQ(object.value(QStringLiteral("pid")).toInteger(), program.processId());
        EXPECT_EQ(object.value(QStringLiteral("control")).toString(), QStringLiteral("http://127.0.0.1:%1").arg(port));
        const QJsonArray modules = object.value(QStringLiteral("modules")).toArray();
        ASSERT_EQ(modules.size(), 2);
        const TPtyPair* lines[] = {&line_1, &line_2};
        for (int k = 0; k < 2; ++k) {
            const QString device = QString::fromStdString(lines[k]->SlavePath());
            // Whole objects are compared, so an additional key such as "master_path" would fail
            // too. For k = 1 the expected module is 2 with address 300, and "port" and "device"
            // both hold the path of line_2.
            EXPECT_EQ(modules[k].toObject(), (QJsonObject{{QStringLiteral("module"), k + 1},
                                                          {QStringLiteral("address"), k == 0 ? 1 : 300},
                                                          {QStringLiteral("port"), device},
                                                          {QStringLiteral("device"), device}}));
        }
        // Hidden files are listed too, so a temporary file left over from the writing would show.
        EXPECT_EQ(QDir(config_home.filePath(QStringLiteral("run"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("ready.json")});
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0);
        // The file stands for a running program, so it must be gone after an orderly end.
        EXPECT_FALSE(QFile::exists(ready));
    }
}

// Lines the program makes itself: the ready line and the ready file name the end a master opens, and a master there
// is answered.
TEST(HeadlessCommandLine, ItsOwnPseudoTerminalsAreNamedByTheMastersEnd) {
    QTemporaryDir config_home;
    // Module 2 is asked to offer its line under this path, while module 1 takes whatever name the
    // system gives.
    const QString link = config_home.filePath(QStringLiteral("master2"));
    const QString ready = config_home.filePath(QStringLiteral("ready.json"));
    QProcess program;
    StartProgram(program, config_home,
                 {QStringLiteral("--port1"), QStringLiteral("pty"), QStringLiteral("--port2"),
                  QStringLiteral("pty:") + link, QStringLiteral("--control"), QStringLiteral("0"),
                  QStringLiteral("--ready-file"), ready});
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready); }, 5000)) << program.readAllStandardError().toStdString();
    const QString out = AwaitOutput(program, QStringLiteral("/api/v1\n"));
    const QJsonArray modules = ReadJsonFile(ready).value(QStringLiteral("modules")).toArray();
    ASSERT_EQ(modules.size(), 2);
    // The system picks this name, so only its folder can be checked; the name itself then goes
    // into the expected ready line.
    const QString master_1 = modules[0].toObject().value(QStringLiteral("master_path")).toString();
    EXPECT_TRUE(master_1.startsWith(QLatin1String("/dev/pts/"))) << master_1.toStdString();
    EXPECT_EQ(modules[1].toObject().value(QStringLiteral("master_path")).toString(), link);
    // Both values are filled in by one call, and the link appears twice: in the port as given and
    // as the master's end.
    EXPECT_TRUE(out.startsWith(QStringLiteral("module 1: pty (the master's end: %1), address 1\n"
                                              "module 2: pty:%2 (the master's end: %2), address 2\n")
                                   .arg(master_1, link)))
        << out.toStdString();
    // Opened through the link, so the request carries address 2, that of the module behind it.
    TMasterEnd master(link);
    master.Send(BuildRequest(2, 0x03, 0));
    EXPECT_EQ(master.AwaitBytes(frame::kShortReplySize).size(), std::size_t{frame::kShortReplySize});
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(link));
}

// A network line's address as the program takes it: malformed is bad use (2), refused by the machine (an unknown
// host, a listen address in use) is 1; each names the module, and nothing runs.
TEST(HeadlessCommandLine, ABadLineAddressIsRefusedNamingTheModule) {
    // Holds its port until the test ends, so the address in "busy" stays taken in every case.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString busy = QStringLiteral("listen:127.0.0.1:%1").arg(holder.serverPort());
    // The other module gets a pseudo-terminal, which needs nothing from the machine's ports, so
    // the error can only come from the address under test.
    const QString pty = QStringLiteral("pty");
    const struct {
        QString port_1, port_2;
        int exit_code;
        QString error;
    } cases[] = {
        {QStringLiteral("tcp:localhost"), pty, 2,
         QStringLiteral("--port1 (module 1): The line address tcp:localhost has no port: write tcp:HOST:PORT.\n")},
        {pty, QStringLiteral("rfc2217:localhost:70000"), 2,
         QStringLiteral("--port2 (module 2): The line address rfc2217:localhost:70000 names a port out of range: ")},
        {QStringLiteral("listen:any"), pty, 2,
         QStringLiteral("--port1 (module 1): The line address listen:any has no port number: ")},
        {QStringLiteral("tcp::4001"), pty, 2,
         QStringLiteral("--port1 (module 1): The line address tcp::4001 names no host: write tcp:HOST:PORT.\n")},
        {QStringLiteral("listen:5000"), QStringLiteral("listen:127.0.0.1:5000"), 2,
         QStringLiteral("--port1 and --port2: both modules are on listen:5000; each needs a port of its own.\n")},
        {QStringLiteral("tcp:no-such-host.invalid:4001"), pty, 1,
         QStringLiteral("Cannot start module 1: The line tcp:no-such-host.invalid:4001 names the host "
                        "no-such-host.invalid, which is not known: ")},
        {pty, busy, 1,
         QStringLiteral("Cannot start module 2: The line %1 cannot listen on its address: Address already in use\n")
             .arg(busy)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.port_1 + QLatin1Char(' ') + c.port_2).toStdString());
        QTemporaryDir config_home;
        const TRun run =
            RunToEnd(config_home, {QStringLiteral("--port1"), c.port_1, QStringLiteral("--port2"), c.port_2});
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Some expected texts stop at a colon, where advice or the system's own wording follows.
        EXPECT_TRUE(run.errors.startsWith(c.error)) << run.errors.toStdString();
        EXPECT_FALSE(run.out.contains(QStringLiteral("module 1:"))) << run.out.toStdString(); // never ready
    }
}

// A listening line: the ready line and the ready file name the address a master dials, and a master there is
// answered.
TEST(HeadlessCommandLine, AListeningLineIsNamedByTheAddressItListensOn) {
    QTemporaryDir config_home;
    const QString ready = config_home.filePath(QStringLiteral("ready.json"));
    QProcess program;
    // Without --control there is no address line, so the line of module 2 is the last one.
    StartProgram(program, config_home,
                 {QStringLiteral("--port1"), QStringLiteral("listen:0"), QStringLiteral("--port2"),
                  QStringLiteral("pty"), QStringLiteral("--ready-file"), ready});
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready); }, 5000)) << program.readAllStandardError().toStdString();
    const QJsonObject module_1 = ReadJsonFile(ready).value(QStringLiteral("modules")).toArray()[0].toObject();
    // "port" keeps the text as given, with its 0, while "master_path" carries the real address.
    EXPECT_EQ(module_1.value(QStringLiteral("port")).toString(), QStringLiteral("listen:0"));
    const QString listening = module_1.value(QStringLiteral("master_path")).toString();
    ASSERT_TRUE(listening.startsWith(QLatin1String("127.0.0.1:"))) << listening.toStdString();
    // Once the second line has begun, the first one is complete and can be compared.
    const QString out = AwaitOutput(program, QStringLiteral("module 2:"));
    EXPECT_TRUE(out.startsWith(QStringLiteral("module 1: listen:0 (listening on %1), address 1\n").arg(listening)))
        << out.toStdString();
    TTcpPeer master = TTcpPeer::Connect(static_cast<std::uint16_t>(listening.section(QLatin1Char(':'), -1).toUInt()));
    master.Send(BuildRequest(1, 0x03, 0));
    EXPECT_EQ(master.AwaitBytes(frame::kShortReplySize).size(), std::size_t{frame::kShortReplySize});
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

// The ready file goes with the program however it ends; a start that fails writes none, and without a control
// interface the file says so.
TEST(HeadlessCommandLine, TheReadyFileIsRemovedAtEveryEndAndAFailedStartWritesNone) {
    // A failed start ends the program with 1 when it starts by itself, but with 3 when the start
    // was a scenario step: the scenario runs on to its exit step and the code reports the failure.
    const struct {
        const char* what;
        int signal_number;    // 0: the program ends by itself
        const char* scenario; // none when empty
        bool ports_exist;
        int exit_code;
    } cases[] = {
        {"SIGTERM", SIGTERM, "", true, 0},
        {"SIGINT", SIGINT, "", true, 0},
        {"a scenario's exit", 0, R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "exit"}]})", true, 0},
        {"a failed start", 0, "", false, 1},
        {"a scenario's failed start", 0, R"({"steps": [{"at": 0, "op": "start"}, {"at": 0.5, "op": "exit"}]})", false,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPtyPair line_1, line_2;
        QTemporaryDir config_home;
        const QString ready = config_home.filePath(QStringLiteral("ready.json"));
        // Missing devices make the start fail with options that are otherwise correct.
        QStringList arguments = c.ports_exist
                                    ? Ports(line_1, line_2)
                                    : QStringList{QStringLiteral("--port1"), QStringLiteral("/dev/talven-missing-1"),
                                                  QStringLiteral("--port2"), QStringLiteral("/dev/talven-missing-2")};
        arguments << QStringLiteral("--ready-file") << ready;
        // Without a scenario the option is left out, and the program starts its modules by itself.
        if (*c.scenario != '\0') {
            const QString scenario = config_home.filePath(QStringLiteral("steps.json"));
            QFile file(scenario);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.scenario);
            // Closed before the program starts, so that the steps are on disk when it reads them.
            file.close();
            arguments << QStringLiteral("--scenario") << scenario;
        }
        QProcess program;
        StartProgram(program, config_home, arguments);
        // Remembers that the file was there at some moment: a scenario with an exit step removes
        // it again after about a second, and a single look later could miss it.
        bool seen = false;
        PumpUntil(
            [&] {
                seen = seen || QFile::exists(ready);
                return seen || program.state() == QProcess::NotRunning;
            },
            10000);
        // Both directions count: a good start must write the file, and a failed one must end
        // without its ever being seen.
        EXPECT_EQ(seen, c.ports_exist);
        if (seen) {
            const QJsonObject object = ReadJsonFile(ready);
            EXPECT_TRUE(object.contains(QStringLiteral("control")));
            // No control interface was asked for; the key stays in the file and holds null, so a
            // reader can tell this from an incomplete file.
            EXPECT_TRUE(object.value(QStringLiteral("control")).isNull());
            EXPECT_EQ(object.value(QStringLiteral("modules")).toArray().size(), 2);
        }
        // Sent only after the file was seen, so the program is known to be ready. QProcess has no
        // call for SIGINT, hence the system's kill.
        if (c.signal_number != 0) {
            ::kill(static_cast<pid_t>(program.processId()), c.signal_number);
        }
        // waitForFinished returns false for a process that has already ended, so that state is
        // accepted first.
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(15000));
        EXPECT_EQ(program.exitCode(), c.exit_code) << program.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(ready));
        // The pattern also finds leftovers whose names begin like the ready file's, not just the
        // file itself.
        EXPECT_EQ(QDir(config_home.path()).entryList({QStringLiteral("ready*")}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

// --quiet leaves the ready lines, warnings and errors: no exchange lines, no steps, no counters at the stop.
TEST(HeadlessCommandLine, QuietPrintsOnlyTheReadyLinesAndTheErrors) {
    // The second step starts modules that already run and must fail, which gives an error to look
    // for; the third succeeds and gives a step line that --quiet has to hold back.
    const char* steps = R"({"steps": [{"at": 0, "op": "start"}, {"at": 0.1, "op": "start"},
                                      {"at": 0.2, "op": "network", "body": {"current": {"i_a": 8}}}]})";
    // The run without --quiet shows that the lines are printed at all; without it their absence in
    // the other run would prove nothing.
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        TPtyPair line_1, line_2;
        QTemporaryDir config_home;
        const QString scenario = config_home.filePath(QStringLiteral("steps.json"));
        QFile file(scenario);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(steps);
        file.close();
        QStringList arguments = Ports(line_1, line_2) << QStringLiteral("--scenario") << scenario;
        if (quiet) {
            arguments << QStringLiteral("--quiet");
        }
        QProcess program;
        StartProgram(program, config_home, arguments);
        // Kept for later: this read has taken the text out of the process's buffer, and the full
        // output is put together below.
        const QString ready = AwaitOutput(program, ReadyLines(line_1, line_2));
        ASSERT_TRUE(ready.contains(ReadyLines(line_1, line_2))) << ready.toStdString();
        // Five answered requests on line_1 and none on line_2 give the "short=5" and "short=0" of
        // the counters printed at the stop.
        for (int k = 0; k < 5; ++k) {
            line_1.Send(BuildRequest(1, 0x03, static_cast<std::uint32_t>(k)));
            ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);
        }
        PumpFor(1500); // the step that fails, the network step and a report of the exchanges
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = ready + QString::fromUtf8(program.readAllStandardOutput());
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        // The failed step is reported in both runs: --quiet does not hide errors.
        EXPECT_TRUE(errors.contains(QStringLiteral("step 2 (start): "))) << errors.toStdString();
        if (quiet) {
            // Exact equality, so one additional line of any kind fails the quiet run.
            EXPECT_EQ(out, ReadyLines(line_1, line_2));
        } else {
            EXPECT_TRUE(out.contains(ReadyLines(line_1, line_2))) << out.toStdString();
            // The line break in front ties each text to the beginning of a line.
            for (const char* printed : {"\n1 (", "\nmodule 1: short=5 ", "\nmodule 2: short=0 "}) {
                EXPECT_TRUE(out.contains(QString::fromLatin1(printed))) << printed << "\n" << out.toStdString();
            }
            // Looks for a line that begins with a time to the millisecond and has a 3 after it,
            // for the third step.
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d [^\n]*3")).match(out).hasMatch())
                << out.toStdString();
        }
    }
}

TEST(HeadlessCommandLine, SavedSettingsAreWhereTheProgramStartsWithoutPortOptions) {
    TPtyPair line_1, line_2;
    QTemporaryDir config_home;
    // The profile's name becomes the end of the file's name: "rack" gives "-rack.conf".
    const QString file = config_home.filePath(QStringLiteral("Orlanvik/Simulator_Talven-rack.conf"));
    const QStringList profile{QStringLiteral("--profile"), QStringLiteral("rack")};
    // Saves the port and address of module 1 only. The run ends by itself with 0 although module 2
    // has no port yet, so saving does not require a complete set.
    const TRun first =
        RunToEnd(config_home, profile + QStringList{QStringLiteral("--save-settings"), QStringLiteral("--port1"),
                                                    QString::fromStdString(line_1.SlavePath()),
                                                    QStringLiteral("--address1"), QStringLiteral("5")});
    EXPECT_EQ(first.exit_code, 0) << first.errors.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("settings saved: %1\n").arg(file));
    // Adds the port of module 2; what the first run saved must survive, which the start below
    // relies on.
    const TRun second =
        RunToEnd(config_home, profile + QStringList{QStringLiteral("--save-settings"), QStringLiteral("--port2"),
                                                    QString::fromStdString(line_2.SlavePath())});
    EXPECT_EQ(second.exit_code, 0) << second.errors.toStdString();

    QProcess program;
    // No port options this time: address 5 can only come from the saved file, while address 2 was
    // never saved and is the default.
    StartProgram(program, config_home, profile);
    const QString out = AwaitOutput(program, ReadyLines(line_1, line_2, 5, 2));
    EXPECT_TRUE(out.startsWith(ReadyLines(line_1, line_2, 5, 2))) << out.toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
}

// A second program on the profile of a running one is refused naming it; on a profile of its own it gets as far as
// the ports, and a port the first one holds is in use by it.
TEST(HeadlessCommandLine, ASecondProgramOnTheSameProfileOrPortIsRefusedNamingTheFirst) {
    // The third line is free, so module 1 of the second program gives no cause for a refusal.
    TPtyPair line_1, line_2, line_3;
    QTemporaryDir config_home;
    QProcess first;
    StartProgram(first, config_home, Ports(line_1, line_2));
    // The first program must be ready before another is started, or it might not hold its profile
    // and ports yet.
    ASSERT_TRUE(AwaitOutput(first, ReadyLines(line_1, line_2)).contains(ReadyLines(line_1, line_2)));
    const QString pid = QString::number(first.processId());

    // The same settings folder and no --profile, so both use the default profile. Line_2 is taken
    // as well, yet only the profile is reported: it is checked before any port is opened.
    const TRun same_profile = RunToEnd(config_home, Ports(line_3, line_2));
    EXPECT_EQ(same_profile.exit_code, 1);
    EXPECT_EQ(same_profile.errors,
              QStringLiteral("The default profile is in use by another program (PID %1, simulator_talven_headless); "
                             "give each program a profile of its own with --profile NAME.\n")
                  .arg(pid));

    // With another profile the run gets as far as the ports. Module 1 on the free line is not
    // complained about, and the single error names line_2 and the PID of its holder.
    const TRun same_port =
        RunToEnd(config_home, Ports(line_3, line_2) << QStringLiteral("--profile") << QStringLiteral("other"));
    EXPECT_EQ(same_port.exit_code, 1);
    EXPECT_EQ(same_port.errors,
              QStringLiteral("Cannot start module 2: The port %1 is in use by another program (PID %2).\n")
                  .arg(QString::fromStdString(line_2.SlavePath()), pid));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    // The refused programs must not have disturbed the first one, which still ends in order.
    EXPECT_EQ(first.exitCode(), 0);
}

// Step lines carry the time they were printed; a scenario that ends without an exit step says so and the modules
// run on, one whose exit step comes after a failed step ends the program with 3.
TEST(HeadlessCommandLine, ScenarioStepsAreTimedAndTheOutcomeShows) {
    // The last case fails at its second step, because the modules already run, but still reaches
    // its exit step; the failure shows only in the code 3 in place of 0.
    const struct {
        const char* steps;
        bool exits;
        int exit_code;
    } cases[] = {
        {R"({"steps": [{"at": 0, "op": "start"}, {"at": 0.2, "op": "network", "body": {"current": {"i_a": 8}}}]})",
         false, 0},
        {R"({"steps": [{"at": 0, "op": "start"}, {"at": 0.2, "op": "exit"}]})", true, 0},
        {R"({"steps": [{"at": 0, "op": "start"}, {"at": 0.1, "op": "start"}, {"at": 0.2, "op": "exit"}]})", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        TPtyPair line_1, line_2;
        QTemporaryDir config_home;
        const QString scenario = config_home.filePath(QStringLiteral("steps.json"));
        QFile file(scenario);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.steps);
        file.close();
        QProcess program;
        StartProgram(program, config_home, Ports(line_1, line_2) << QStringLiteral("--scenario") << scenario);
        QString out;
        if (c.exits) {
            // The exit step ends the program, so the output is read once, complete, after the end.
            ASSERT_TRUE(program.waitForFinished(15000));
            out = QString::fromUtf8(program.readAllStandardOutput());
            EXPECT_EQ(program.exitCode(), c.exit_code) << program.readAllStandardError().toStdString();
            // The closing line belongs to scenarios without an exit step only.
            EXPECT_FALSE(out.contains(QStringLiteral("scenario finished"))) << out.toStdString();
        } else {
            // Waits for the whole line with its break, so the pattern below does not meet half of
            // it.
            out = AwaitOutput(program, QStringLiteral("scenario finished\n"));
            EXPECT_TRUE(QRegularExpression(QStringLiteral("\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d scenario finished\n"))
                            .match(out)
                            .hasMatch())
                << out.toStdString();
            // The end of the steps is not the end of the program: it keeps serving until it is
            // told to stop.
            EXPECT_EQ(program.state(), QProcess::Running);
            program.terminate();
            ASSERT_TRUE(program.waitForFinished(10000));
            EXPECT_EQ(program.exitCode(), 0);
        }
        // Every step shown with the time it began: "12:00:00.123 <the step>".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\n)\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d [^\n]*1[^\n]*\n"))
                        .match(out)
                        .hasMatch())
            << out.toStdString();
        // Searched anywhere in the output and not at its start, since the line of the start step
        // may come before the ready lines.
        EXPECT_TRUE(out.contains(ReadyLines(line_1, line_2))) << out.toStdString();
    }
}

} // namespace
