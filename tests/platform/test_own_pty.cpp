// Lines the bench makes itself: a port entry "pty" or "pty:PATH" opens a pseudo-terminal pair whose far end a master
// opens as it would a serial port.
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/serial_comm.h"
#include "tests/support/event_pump.h"
#include "tests/support/master_end.h"
#include "tests/support/raw_pty.h"

namespace {

using namespace std::string_literals;

std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The master's end is the user's alone, or the group dialout's too when the bench runs as that group.
mode_t ExpectedMode() {
    group entry{};
    group* dialout = nullptr;
    std::vector<char> buffer(16384);
    ::getgrnam_r("dialout", &entry, buffer.data(), buffer.size(), &dialout);
    return dialout != nullptr && ::getegid() == dialout->gr_gid ? 0660 : 0600;
}

bool Exists(const QString& path) {
    struct stat found {};
    return ::lstat(QFile::encodeName(path).constData(), &found) == 0;
}

QString LinkTarget(const QString& path) {
    return QFile::symLinkTarget(path);
}

class OwnPty : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&comm, &TSerialComm::RxChar, [this] { received += comm.ReadText(); });
        QObject::connect(&comm, &TSerialComm::BreakDetected, [this] { ++breaks; });
        QObject::connect(&comm, &TSerialComm::ErrorOccurred, [this](const QString&) { ++losses; });
    }

    TSerialComm comm;
    std::string received;
    int breaks = 0;
    int losses = 0;
};

// The module's side reads the line as it reads a serial device: a master's FF, and FF 00 00 too, are data, never a
// break. The master closes its end and opens it again; the line stays up, and a second opener that never reads
// takes nothing from it.
TEST_F(OwnPty, EveryByteCrossesBothWaysWhileTheMasterClosesAndReopensItsEnd) {
    EXPECT_EQ(comm.MasterPath(), QString());
    comm.SetDevice(QStringLiteral("pty"));
    comm.Open();
    const QString path = comm.MasterPath();
    ASSERT_TRUE(path.startsWith(QStringLiteral("/dev/pts/"))) << path.toStdString();
    struct stat end {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &end), 0);
    EXPECT_TRUE(S_ISCHR(end.st_mode));
    EXPECT_EQ(end.st_mode & 0777, ExpectedMode());
    EXPECT_EQ(end.st_uid, ::getuid());

    const std::string sent = AllByteValues() + "\xFF\x00\x00\xFF\xFF"s;
    std::optional<TMasterEnd> idle; // from the fourth cycle on: opened, never read
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        if (cycle == 3) {
            idle.emplace(path);
        }
        TMasterEnd master(path);
        received.clear();
        master.Send(sent);
        ASSERT_TRUE(PumpUntil([&] { return received.size() >= sent.size(); }, 2000)) << received.size();
        EXPECT_EQ(received, sent);
        comm.WriteText(AllByteValues());
        EXPECT_EQ(master.AwaitBytes(256), AllByteValues());
        master.Close();
        PumpFor(20); // a hang-up would show now
        EXPECT_TRUE(comm.IsOpen());
    }
    EXPECT_EQ(breaks, 0);
    EXPECT_EQ(losses, 0);

    comm.Close();
    EXPECT_EQ(comm.MasterPath(), QString());
}

// "pty:PATH" puts a link to the master's end at PATH for the time the line is open. What an earlier bench left
// there is replaced; anything else is refused, naming PATH, and left as it was.
TEST_F(OwnPty, ALinkToTheMastersEndReplacesOnlyWhatAnEarlierBenchLeft) {
    TRawPty other_pair(TPtyMasterIo::NonBlocking);
    const struct {
        const char* name;
        std::function<void(const QString& path, const QDir& folder)> prepare;
        bool made;
    } cases[] = {
        {"nothing there", [](const QString&, const QDir&) {}, true},
        {"a dangling link an earlier bench left",
         [](const QString& path, const QDir&) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/987654"), path)); },
         true},
        {"a link an earlier bench left to what is now another pair",
         [&](const QString& path, const QDir&) {
             ASSERT_TRUE(QFile::link(QString::fromStdString(other_pair.SlavePath()), path));
         },
         true},
        {"a regular file",
         [](const QString& path, const QDir&) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("keep");
         },
         false},
        {"a folder", [](const QString& path, const QDir& folder) { ASSERT_TRUE(folder.mkdir(path)); }, false},
        {"a link to something else",
         [](const QString& path, const QDir& folder) {
             QFile file(folder.filePath(QStringLiteral("target")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(QFile::link(file.fileName(), path));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir dir;
        const QDir folder(dir.path());
        const QString path = folder.filePath(QStringLiteral("master1"));
        c.prepare(path, folder);
        const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        const QString target_before = LinkTarget(path);
        comm.SetDevice(QStringLiteral("pty:") + path);
        if (!c.made) {
            try {
                comm.Open();
                ADD_FAILURE() << "opened";
                comm.Close();
            } catch (const TSerialError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Cannot make the link " + path.toStdString() +
                              " to the module's pseudo-terminal: " + path.toStdString() +
                              " exists and is not a link left by an earlier bench; remove it or name another path.");
            }
            EXPECT_FALSE(comm.IsOpen());
            EXPECT_EQ(comm.MasterPath(), QString());
            EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
            EXPECT_EQ(LinkTarget(path), target_before);
            continue;
        }
        comm.Open();
        EXPECT_EQ(comm.MasterPath(), path);
        const QString device = LinkTarget(path);
        EXPECT_TRUE(device.startsWith(QStringLiteral("/dev/pts/"))) << device.toStdString();
        EXPECT_NE(device.toStdString(), other_pair.SlavePath());
        struct stat end {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &end), 0);
        EXPECT_EQ(end.st_mode & 0777, ExpectedMode());
        TMasterEnd master(path);
        master.Send("\x01\x02"s);
        EXPECT_TRUE(PumpUntil([&] { return received == "\x01\x02"s; }, 2000));
        received.clear();
        comm.Close();
        EXPECT_FALSE(Exists(path));
    }
}

} // namespace
