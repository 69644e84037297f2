// The window program itself with both modules on pseudo-terminals, started by its scenario: the ready file names
// the control port the system picked and the modules' lines, and goes with the program.
#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/control/http_client.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

// An upper limit for each wait by itself, not a delay: a wait ends as soon as its condition holds.
constexpr int kWaitMsecs = 20000;

// A failed ASSERT leaves only this function, and the calling test goes on. The file is closed on
// return, so its text is on disk before the program starts.
void WriteFile(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(WindowProgramReady, TheReadyFileNamesTheFreeControlPortAndTheModulesAndGoesWithTheProgram) {
    // Declared before the process, so the lines and the folder are destroyed after it and outlive
    // the program even when an ASSERT ends the test early.
    TPtyPair line_1, line_2;
    QTemporaryDir config_home;
    const QString device_1 = QString::fromStdString(line_1.SlavePath());
    const QString device_2 = QString::fromStdString(line_2.SlavePath());
    // The end of the file name is the profile passed below, and XDG_CONFIG_HOME makes this folder
    // the place where the program looks for it.
    WriteFile(
        config_home.filePath(QStringLiteral("Orlanvik/Simulator_Talven-ready.conf")),
        QStringLiteral("[General]\nPort_1=%1\nPort_2=%2\nAddress_1=4\nAddress_2=5\n").arg(device_1, device_2).toUtf8());
    const QString scenario = config_home.filePath(QStringLiteral("start.json"));
    // Starts the modules half a second into the run, with nobody there to press a button.
    WriteFile(scenario, R"({"steps": [{"at": 0.5, "op": "start"}]})");
    const QString ready = config_home.filePath(QStringLiteral("ready.json"));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    program.setProcessEnvironment(environment);
    // Port 0 leaves the choice to the system, so the test can learn the real number only from the
    // ready file.
    program.start(QStringLiteral(TALVEN_WINDOW_PROGRAM),
                  {QStringLiteral("--profile"), QStringLiteral("ready"), QStringLiteral("--control"),
                   QStringLiteral("0"), QStringLiteral("--scenario"), scenario, QStringLiteral("--ready-file"), ready});
    ASSERT_TRUE(program.waitForStarted(kWaitMsecs));
    // Also stops when the program ends early, so the next check fails at once with its error
    // output instead of after the full wait.
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready) || program.state() == QProcess::NotRunning; }, kWaitMsecs));
    ASSERT_TRUE(QFile::exists(ready)) << program.readAllStandardError().toStdString();

    QFile file(ready);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(object.value(QStringLiteral("pid")).toInteger(), program.processId());
    const QUrl control(object.value(QStringLiteral("control")).toString());
    EXPECT_EQ(control.host(), QStringLiteral("127.0.0.1"));
    // QUrl gives -1 when an address has no port, and the requested 0 must not be echoed back; both
    // fail here.
    ASSERT_GT(control.port(), 0);
    const QJsonArray modules = object.value(QStringLiteral("modules")).toArray();
    ASSERT_EQ(modules.size(), 2);
    // Whole objects are compared, so an extra key fails too. Port and device are equal because the
    // settings name the device path itself.
    EXPECT_EQ(modules[0].toObject(), (QJsonObject{{QStringLiteral("module"), 1},
                                                  {QStringLiteral("address"), 4},
                                                  {QStringLiteral("port"), device_1},
                                                  {QStringLiteral("device"), device_1}}));
    EXPECT_EQ(modules[1].toObject(), (QJsonObject{{QStringLiteral("module"), 2},
                                                  {QStringLiteral("address"), 5},
                                                  {QStringLiteral("port"), device_2},
                                                  {QStringLiteral("device"), device_2}}));

    // The interface answers where the file says, and the modules are open by then.
    THttpClient client(static_cast<quint16>(control.port()));
    const THttpReply state = client.Get(QStringLiteral("/api/v1/state"));
    ASSERT_EQ(state.status, 200);
    EXPECT_TRUE(state.body.value(QStringLiteral("running")).toBool());

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kWaitMsecs));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // Looked at only after the process has ended, since removing the file is part of its orderly
    // exit.
    EXPECT_FALSE(QFile::exists(ready));
}

} // namespace
