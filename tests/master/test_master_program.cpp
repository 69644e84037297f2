// talven_master's exit codes and messages for what is wrong on its command line.
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// What one finished run of the program left behind. RunMaster fills it by position, so the order
// of the fields matters.
struct TProgramRun {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects its output. The arguments go to it as a list without a
// shell, so one with spaces, such as a whole frame in hex, stays a single argument.
TProgramRun RunMaster(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess program;
    program.start(QStringLiteral(TALVEN_MASTER_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForStarted(60000));
    program.write(input);
    // Ends the program's standard input once `input` is written, even when that is empty; a
    // program reading to the end of its input would otherwise wait until the time-out below.
    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(60000));
    TProgramRun run{program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
                    QString::fromUtf8(program.readAllStandardError())};
#ifdef _WIN32
    // A console program's text output ends its lines with CR LF there.
    run.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    run.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return run;
}

// Every way of using the program wrongly: a bad value, an unknown command or option, an option without its value.
TEST(MasterProgram, BadUsageEndsWithCode2AndNamesWhatIsWrong) {
    // `named` is only a part of the message expected on standard error, matched with its case.
    // 16777216 is 2^24, one more than three bytes can hold. "pol" stands with and without options
    // because the unknown command must be named in both.
    const struct {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"poll", "--port1", "ttyS0", "--full", "always"}, "--full"},
        {{"poll", "--port1", "ttyS0", "--status", "4"}, "--status"},
        {{"poll", "--port1", "ttyS0", "--address1", "0"}, "--address1"},
        {{"poll", "--port1", "ttyS0", "--address2", "16777216"}, "--address2"},
        {{"poll"}, "--port1, --port2"},
        {{"poll", "--port1", "ttyS0", "stray"}, "unexpected argument \"stray\""},
        {{"pol"}, "Unknown command 'pol'; the commands are poll and decode."},
        {{"pol", "--port1", "ttyS0"}, "Unknown command 'pol'; the commands are poll and decode."},
        {{"Poll", "--port1", "ttyS0"}, "Unknown command 'Poll'"},
        {{}, "a command is needed: poll or decode"},
        {{"poll", "--port1", "ttyS0", "--speed", "9600"}, "Unknown option 'speed'"},
        {{"decode", "--hex"}, "Unknown option 'hex'"},
        {{"--port1", "ttyS0", "poll"}, "The options of a command follow the command"},
        {{"poll", "--port1"}, "Missing value after '--port1'"},
        {{"poll", "--port1", "ttyS0", "--count"}, "Missing value after '--count'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TProgramRun run = RunMaster(c.arguments);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.named))) << run.err.toStdString();
        // Complaints about usage go to standard error alone, so whatever reads the output gets
        // nothing.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(MasterProgram, VersionAndDecodeOfStandardInput) {
    const TProgramRun version = RunMaster({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("talven_master "))) << version.out.toStdString();
    // Help counts as success and goes to standard output, with or without a command before it.
    for (const QStringList& help : {QStringList{"--help-all"}, QStringList{"poll", "--help-all"}}) {
        const TProgramRun run = RunMaster(help);
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("--help"))) << run.out.toStdString();
    }

    // The first line carries a log prefix before its seven bytes; the blank line must yield no
    // output; the last line has six bytes, one too few. A bad frame is reported in its place among
    // the results, on standard output, and makes the exit code 1 although the first was decoded.
    const TProgramRun decoded =
        RunMaster({"decode"}, "1 (12:00:00.123) Send: 01 00 00 19 02 93 91\n\n02 00 00 19 02 93\n");
    EXPECT_EQ(decoded.exit_code, 1); // the second frame is cut short
    EXPECT_EQ(decoded.out.toStdString(),
              "reply from address 1: short\n"
              "cannot decode \"02 00 00 19 02 93\": too short: 6 bytes, a frame has at least 7\n");
    // The same good frame given as an argument, with standard input empty.
    EXPECT_EQ(RunMaster({"decode", "01 00 00 19 02 93 91"}).exit_code, 0);
}

} // namespace
