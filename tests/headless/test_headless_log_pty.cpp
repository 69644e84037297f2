// The program without a window keeping its exchange logs on disk (--log-dir), its modules on pseudo-terminals: the
// files hold the lines it prints, and a folder it cannot write is one message while the modules go on answering.
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace reference_frames;

// Does not wait for the program; callers use waitForStarted and then Poll, which bridges the time
// until the ports are open.
void StartProgram(QProcess& program, const QTemporaryDir& config_home, const TPtyPair& line_1, const TPtyPair& line_2,
                  const QString& log_dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM),
                  {QStringLiteral("--port1"), QString::fromStdString(line_1.SlavePath()), QStringLiteral("--port2"),
                   QString::fromStdString(line_2.SlavePath()), QStringLiteral("--log-dir"), log_dir});
}

// Polls a module until it answers (the program opens its ports a moment after it starts), then count times more.
void Poll(TPtyPair& line, std::uint32_t address, int count) {
    ByteString reply;
    // At most 50 tries of 200 ms waiting and 600 ms pause, about 40 s, before the check below
    // gives up.
    for (int attempt = 0; attempt < 50 && reply.size() != frame::kShortReplySize; ++attempt) {
        line.Send(BuildRequest(address, 0x00, 0));
        reply = line.AwaitBytes(frame::kShortReplySize, 200);
        if (reply.size() != frame::kShortReplySize) {
            PumpFor(600); // a request that came before the port was open is gone with the time-out
        }
    }
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_EQ(reply.size(), frame::kShortReplySize);
    // Even k asks for a full reply and odd k for a short one, so both kinds reach the log. With
    // count 20 that is 10 of each, and 21 answered requests with the one above.
    for (int k = 0; k < count; ++k) {
        const bool full = k % 2 == 0;
        line.Send(full ? BuildFullRequest(address, 0x00, k) : BuildRequest(address, 0x00, k));
        const std::size_t size = full ? frame::kFullReplySize : frame::kShortReplySize;
        // Waiting for the whole reply keeps the next request from going out in the middle of it.
        ASSERT_EQ(line.AwaitBytes(size).size(), size);
    }
}

// Only text closed by a line feed counts as a line: "a\nb\nc" gives "a" and "b", and the
// unfinished "c" is dropped.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// The exchange lines printed for a module, without the module number in front.
std::vector<std::string> PrintedLines(const std::string& out, int module) {
    // The bracket belongs to the prefix so that other output, such as "module 1: ...", is not
    // taken for an exchange. Cutting one character less than the prefix keeps it: "1 (x" becomes
    // "(x", the form the files have.
    const std::string prefix = std::to_string(module) + " (";
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out)) {
        if (line.starts_with(prefix)) {
            lines.push_back(line.substr(prefix.size() - 1));
        }
    }
    return lines;
}

std::vector<std::string> FileLines(const QString& folder, int module) {
    std::vector<std::string> lines;
    const QDir dir(folder);
    // A module may have several files. They are joined in the order of their names, which must
    // therefore be the order of time for the comparison with the printed lines to hold. A missing
    // folder gives no lines.
    for (const QString& name : dir.entryList({QStringLiteral("module%1-*.log").arg(module)}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        for (const std::string& line : Lines(file.readAll().toStdString())) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(HeadlessLogPty, TheLogFilesHoldTheLinesThePrintsShows) {
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    // The test does not create this folder; the program has to.
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QProcess program;
    StartProgram(program, dir, line_1, line_2, logs);
    ASSERT_TRUE(program.waitForStarted(5000));
    Poll(line_1, 1, 20);
    Poll(line_2, 2, 5);
    program.terminate(); // SIGTERM
    // Files and output are compared only after the program has ended, when both are complete.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const std::string out = program.readAllStandardOutput().toStdString();
    EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    for (int module = 1; module <= 2; ++module) {
        SCOPED_TRACE(module);
        const std::vector<std::string> printed = PrintedLines(out, module);
        // Two lines for each answered exchange: 21 exchanges make 42 lines, and 6 make 12. There
        // may be more, from requests sent before the first answer was complete.
        EXPECT_GE(printed.size(), module == 1 ? 42u : 12u);
        EXPECT_EQ(FileLines(logs, module), printed);
    }
}

TEST(HeadlessLogPty, AFolderThatCannotBeWrittenIsOneMessageAndTheModulesRunOn) {
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    // A regular file stands where a parent folder would be needed, so creating the log folder
    // fails whatever rights the user of the test has.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QProcess program;
    StartProgram(program, dir, line_1, line_2, plain + QStringLiteral("/logs"));
    ASSERT_TRUE(program.waitForStarted(5000));
    Poll(line_1, 1, 10);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const std::vector<std::string> errors = Lines(program.readAllStandardError().toStdString());
    // Eleven answered exchanges had lines to log, yet the failure is told once and not for each
    // line.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Cannot keep the exchange logs in the folder " + plain.toStdString() + "/logs: Not a directory");
    // The lines are still printed without the files: 1 + 10 exchanges of two lines each.
    EXPECT_GE(PrintedLines(program.readAllStandardOutput().toStdString(), 1).size(), 22u);
}

} // namespace
