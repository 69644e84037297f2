// The program without a window started as systemd starts it, its modules on pseudo-terminals: the notification
// socket is the test's (NOTIFY_SOCKET, WATCHDOG_USEC), its output goes to a file that JOURNAL_STREAM names as the
// journal's stream, and its options come from a configuration file that SIGHUP makes it read again.
#include <csignal>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "module/frame_layout.h"
#include "tests/control/http_client.h"
#include "tests/support/event_pump.h"
#include "tests/support/notify_socket.h"
#include "tests/support/pty_pair.h"

namespace {

// The system picks the port, since 0 is asked for. The probe stops listening when it goes out of
// scope, which leaves the number for the program to bind.
quint16 FreeTcpPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// The program as a service runs: its output in a file standing for the journal's stream.
class THeadlessService {
public:
    THeadlessService(const TNotifySocket& notify, const QStringList& arguments, const QString& watchdog_usec = {}) {
        journal_path = folder.filePath(QStringLiteral("journal"));
        // Opening for writing creates the file, and the unnamed QFile closes it at the end of the
        // statement. It must exist before stat can read its device and inode.
        QFile(journal_path).open(QIODevice::WriteOnly);
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(journal_path).constData(), &status), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The temporary folder stands in for the user's configuration folder, so no settings from
        // there reach the test.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(notify.Path()));
        // systemd's form is the device and the inode, in decimal. Both output streams go to this
        // very file, so a program that compares them with its own descriptor finds a match.
        environment.insert(QStringLiteral("JOURNAL_STREAM"),
                           QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
        if (!watchdog_usec.isEmpty()) {
            environment.insert(QStringLiteral("WATCHDOG_USEC"), watchdog_usec);
        }
        program.setProcessEnvironment(environment);
        // The two streams open the file separately. Append mode puts each write at the current
        // end, so neither overwrites what the other wrote.
        program.setStandardOutputFile(journal_path, QIODevice::Append);
        program.setStandardErrorFile(journal_path, QIODevice::Append);
        // start() returns without waiting for the program, so a test first waits for a
        // notification or for the exit.
        program.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM), arguments);
    }
    // Waits for the program to end before the members go: folder is declared after program and is
    // therefore removed first, which would otherwise happen under a running program.
    ~THeadlessService() {
        program.terminate();
        program.waitForFinished(10000);
    }
    THeadlessService(const THeadlessService&) = delete;
    THeadlessService& operator=(const THeadlessService&) = delete;

    // Reads the whole file anew on each call; a file that cannot be opened reads as empty text.
    QString Journal() const {
        QFile file(journal_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Waits until the journal holds the text.
    bool AwaitJournal(const QString& text, int timeout_msecs = 10000) const {
        // Searches from the start of the journal, so a text that an earlier step already wrote is
        // found at once. Wait for a text that only the new step can produce.
        return PumpUntil([&] { return Journal().contains(text); }, timeout_msecs);
    }
    // The program must be running: processId() is 0 otherwise, and kill() with 0 signals the
    // test's own process group.
    void Signal(int signal_number) const { ::kill(static_cast<pid_t>(program.processId()), signal_number); }
    QString Folder(const QString& name) const { return folder.filePath(name); }

    QProcess program;

private:
    QTemporaryDir folder;
    QString journal_path;
};

// Notifications until one holds the line; all taken meanwhile.
std::vector<std::string> AwaitNotification(TNotifySocket& notify, const std::string& line, int timeout_msecs = 10000) {
    // Take() empties the socket, so what is returned here is not seen by a later call. On a
    // time-out the vector holds whatever came, and the caller's count shows that the line is
    // missing.
    std::vector<std::string> taken;
    PumpUntil(
        [&] {
            for (std::string& each : notify.Take()) {
                taken.push_back(std::move(each));
            }
            return CountHolding(taken, line) > 0;
        },
        timeout_msecs);
    return taken;
}

// True if exactly a short reply's worth of bytes comes back; their content is not compared. Bytes
// left from an earlier exchange are dropped first, or they would count towards this reply. A
// module that stays silent gives false after 1500 ms.
bool Answers(TPtyPair& line, std::uint32_t address, std::uint32_t second) {
    line.TakeReceived();
    line.Send(BuildRequest(address, 0x03, second));
    return line.AwaitBytes(frame::kShortReplySize, 1500).size() == frame::kShortReplySize;
}

TEST(HeadlessService, SaysReadyOnceBothPortsAreOpenThenFeedsTheWatchdogFromItsEventLoop) {
    TPtyPair line_1, line_2;
    TNotifySocket notify;
    // The socket has to exist before the program, which gets its path in the environment. The
    // watchdog time is in microseconds: 200000 is 200 ms, and a ping at half of it comes every 100
    // ms.
    THeadlessService service(notify,
                             {QStringLiteral("--port1"), QString::fromStdString(line_1.SlavePath()),
                              QStringLiteral("--port2"), QString::fromStdString(line_2.SlavePath())},
                             QStringLiteral("200000"));
    const std::vector<std::string> before_ready = AwaitNotification(notify, "READY=1");
    ASSERT_EQ(CountHolding(before_ready, "READY=1"), 1) << service.Journal().toStdString();
    // Ready means both ports are open: the ready lines are out, and each module answers at once.
    EXPECT_TRUE(service.Journal().contains(QStringLiteral("<6>module 2: ")));
    EXPECT_TRUE(Answers(line_1, 1, 0));
    EXPECT_TRUE(Answers(line_2, 2, 0));

    PumpFor(1000); // a ping every 100 ms
    // About ten pings fit in the second; asking for five leaves room for a slow machine.
    EXPECT_GE(CountHolding(notify.Take(), "WATCHDOG=1"), 5);

    // A program that stops running its event loop stops the pings, and systemd restarts it; here it is stopped
    // whole, and goes on pinging once let go.
    service.Signal(SIGSTOP);
    // Pings sent just before the stop are given time to arrive and are thrown away, so the next
    // 800 ms, room for about eight, count only what a stopped program sends.
    PumpFor(100);
    notify.Take();
    PumpFor(800);
    EXPECT_EQ(CountHolding(notify.Take(), "WATCHDOG=1"), 0);
    service.Signal(SIGCONT);
    PumpFor(500);
    EXPECT_GE(CountHolding(notify.Take(), "WATCHDOG=1"), 2);

    service.program.terminate();
    // The wait comes before the last Take(), so that everything the program sent on its way out is
    // already in the socket.
    ASSERT_TRUE(service.program.waitForFinished(10000));
    EXPECT_EQ(service.program.exitCode(), 0);
    EXPECT_EQ(CountHolding(notify.Take(), "STOPPING=1"), 1);
}

// Returns void because ASSERT_TRUE needs it; a failure leaves this helper only, and the test goes
// on. The file closes on return, so the text is on disk before a SIGHUP makes the program read it.
void WriteConfig(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A missing counter, or one that is not an integer, gives -1 and so cannot pass for a true count
// of 0.
qint64 Counter(THttpClient& client, const QString& name) {
    return client.Get(QStringLiteral("/api/v1/modules/1/counters")).body.value(name).toInteger(-1);
}

TEST(HeadlessService, SighupAppliesANewAddressWithThePortOpenAndABrokenFileChangesNothing) {
    TPtyPair line_1, line_2;
    TNotifySocket notify;
    const quint16 control_port = FreeTcpPort();
    QTemporaryDir etc;
    const QString config = etc.filePath(QStringLiteral("rack3.conf"));
    // These three lines are in each version of the file, so a reload differs only in what is put
    // after them.
    const QByteArray ports =
        QStringLiteral("port1 = %1\nport2 = %2\ncontrol = 127.0.0.1:%3\n")
            .arg(QString::fromStdString(line_1.SlavePath()), QString::fromStdString(line_2.SlavePath()))
            .arg(control_port)
            .toUtf8();
    WriteConfig(config, "# rack 3\n" + ports + "address1 = 1\n");
    THeadlessService service(notify, {QStringLiteral("--config"), config});
    ASSERT_EQ(CountHolding(AwaitNotification(notify, "READY=1"), "READY=1"), 1) << service.Journal().toStdString();
    THttpClient client(control_port);
    ASSERT_TRUE(Answers(line_1, 1, 0));
    // Without a log folder the exchange lines go to the journal as debug messages.
    EXPECT_TRUE(service.AwaitJournal(QStringLiteral("<7>1 ")));

    const QString logs = etc.filePath(QStringLiteral("logs"));
    // Only address1 and log-dir differ from the running options, and the journal line awaited
    // below names just these two.
    WriteConfig(config, ports + "address1 = 7\nlog-dir = " + logs.toUtf8() + "\n");
    service.Signal(SIGHUP);
    ASSERT_TRUE(service.AwaitJournal(QStringLiteral("<5>configuration reloaded: address1 7, log-dir %1\n").arg(logs)))
        << service.Journal().toStdString();
    // The READY=1 of the start was already taken above, so this one ends the reload, and
    // RELOADING=1 must be among what came with it.
    const std::vector<std::string> reload = AwaitNotification(notify, "READY=1");
    EXPECT_EQ(CountHolding(reload, "RELOADING=1"), 1);
    EXPECT_FALSE(Answers(line_1, 1, 1));
    EXPECT_TRUE(Answers(line_1, 7, 2));
    // The port stayed open: a Start would have begun the counters anew, and the log line count with them.
    PumpFor(700); // the time-out counts the request for address 1
    // One reply at address 1 before the reload and one at address 7 after it make 2; the request
    // to address 1 after the reload is the one ignored.
    EXPECT_EQ(Counter(client, QStringLiteral("short_replies")), 2);
    EXPECT_EQ(client.Get(QStringLiteral("/api/v1/modules/1/counters"))
                  .body.value(QStringLiteral("ignored"))
                  .toObject()
                  .value(QStringLiteral("address")),
              1);
    // The test never makes this folder: a file in it shows that the program created it and began
    // logging there without a restart.
    EXPECT_TRUE(PumpUntil([&] { return !QDir(logs).entryList(QDir::Files).isEmpty(); }, 3000));

    // The first reload already left "configuration reloaded" in the journal, so the check below
    // looks only at what is added after this point.
    const QString before = service.Journal();
    WriteConfig(config, ports + "address1 = 9\nnonsense\n");
    service.Signal(SIGHUP);
    ASSERT_TRUE(service.AwaitJournal(QStringLiteral("<3>Cannot reload the configuration: %1 line 5: \"nonsense\" is "
                                                    "not a setting: write key = value; nothing changed.\n")
                                         .arg(config)))
        << service.Journal().toStdString();
    // A refused reload also finishes with READY=1; systemd would otherwise go on taking the
    // service for one still reloading.
    EXPECT_EQ(CountHolding(AwaitNotification(notify, "READY=1"), "RELOADING=1"), 1);
    // Address 9 stood on a valid line above the broken one and still is not applied: the file
    // counts whole or not at all.
    EXPECT_TRUE(Answers(line_1, 7, 3));
    EXPECT_FALSE(Answers(line_1, 9, 4));
    EXPECT_FALSE(service.Journal().mid(before.size()).contains(QLatin1String("configuration reloaded")));
    // The two replies from before and the one at address 7 make 3; the request to address 9 got
    // none.
    EXPECT_EQ(Counter(client, QStringLiteral("short_replies")), 3);
}

// promtool, Prometheus' own checker, on what a running program serves after an exchange: the format, the names and
// units by Prometheus' conventions.
TEST(HeadlessService, TheMetricsOfARunningProgramPassPromtool) {
    ASSERT_STRNE(TALVEN_PROMTOOL, "") << "promtool is missing: scripts/bootstrap.sh installs it (Debian's prometheus)";
    TPtyPair line_1, line_2;
    TNotifySocket notify;
    const quint16 control_port = FreeTcpPort();
    THeadlessService service(notify, {QStringLiteral("--port1"), QString::fromStdString(line_1.SlavePath()),
                                      QStringLiteral("--port2"), QString::fromStdString(line_2.SlavePath()),
                                      QStringLiteral("--control"), QString::number(control_port)});
    ASSERT_EQ(CountHolding(AwaitNotification(notify, "READY=1"), "READY=1"), 1) << service.Journal().toStdString();
    ASSERT_TRUE(Answers(line_1, 1, 0));
    // This single exchange is what makes the latency count of module 2 exactly 1 in the metrics
    // below.
    ASSERT_TRUE(Answers(line_2, 2, 0));
    THttpClient client(control_port);
    const THttpReply metrics = client.Get(QStringLiteral("/metrics"));
    ASSERT_EQ(metrics.status, 200);
    ASSERT_TRUE(metrics.raw.contains("talven_module_reply_latency_seconds_count{module=\"2\"} 1\n"))
        << metrics.raw.toStdString();

    QProcess promtool;
    promtool.start(QStringLiteral(TALVEN_PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(promtool.waitForStarted(10000));
    promtool.write(metrics.raw);
    // promtool reads its standard input to the end, so without closing the channel it would wait
    // for more and never finish.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    // Both streams are joined and must be empty, so a mere remark about a name or a unit fails the
    // test even if the exit code is 0.
    const QByteArray findings = promtool.readAllStandardOutput() + promtool.readAllStandardError();
    EXPECT_EQ(promtool.exitCode(), 0) << findings.toStdString();
    EXPECT_EQ(findings, QByteArray()) << findings.toStdString();
}

TEST(HeadlessService, ABrokenConfigurationAtStartIsBadUseNamingTheLine) {
    TNotifySocket notify;
    QTemporaryDir etc;
    const QString config = etc.filePath(QStringLiteral("rack3.conf"));
    WriteConfig(config, "port1 = /dev/null\nspeed = 9600\n");
    THeadlessService service(notify, {QStringLiteral("--config"), config});
    // The program must end by itself here; nothing has signalled it yet.
    ASSERT_TRUE(service.program.waitForFinished(10000));
    EXPECT_EQ(service.program.exitCode(), 2);
    // startsWith also requires that nothing was written to the journal before the refusal.
    EXPECT_TRUE(service.Journal().startsWith(QStringLiteral("<3>%1 line 2: \"speed\" is not a key of this file; "
                                                            "the keys are port1, address1, ")
                                                 .arg(config)))
        << service.Journal().toStdString();
    // Not one notification was sent, neither READY=1 nor STOPPING=1, since the program never got
    // as far as serving.
    EXPECT_TRUE(notify.Take().empty());
}

} // namespace
