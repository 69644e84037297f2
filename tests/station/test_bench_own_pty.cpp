// Benches on pseudo-terminals they make themselves (port entries "pty" and "pty:PATH"): each module names the
// master's end in its state, answers there through any number of closings and openings of that end, and takes its
// link away when it stops.
#include <array>
#include <memory>
#include <set>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/codec.h"
#include "module/frame_layout.h"
#include "station/bench.h"
#include "tests/module/reference_frames.h"
#include "tests/support/bench_start.h"
#include "tests/support/event_pump.h"
#include "tests/support/master_end.h"

namespace {

using namespace reference_frames;

// Builds the whole expected short reply for an address, so a test compares every byte and not just
// the length: the address as IntToBin gives it in 3 bytes, then 0x19 and 0x02, then the CRC that
// AddCRC works out over those five bytes.
ByteString ShortReply(std::uint32_t address) {
    ByteString reply = IntToBin(address, 3) + "\x19\x02";
    AddCRC(reply);
    return reply;
}

// QFileInfo::exists() follows a link, so it is false for one whose target has gone. A link left
// behind after its pseudo-terminal closed would then pass for removed; isSymLink() still sees it.
bool Exists(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

TEST(BenchOwnPty, FourBenchesOnPtysAnswerEachOnItsOwnEndThroughClosingsAndOpenings) {
    constexpr int kBenches = 4;
    std::array<std::unique_ptr<TBench>, kBenches> benches;
    // A set drops duplicates, so two modules sharing one end would leave it short of the 8 paths
    // that 4 benches of 2 modules must give.
    std::set<QString> paths;
    // All benches stay alive in the array until the test ends, so their paths are compared while
    // every line is open; a closed pseudo-terminal's number could be given out again.
    for (auto& bench : benches) {
        bench = std::make_unique<TBench>(TBench::TThreads::Own);
        bench->Init();
        ASSERT_EQ(bench->Apply(StartUpInputs(".")).error, "");
        ASSERT_TRUE(StartAndWait(*bench, {QStringLiteral("pty"), 1}, {QStringLiteral("pty"), 2}).Ok());
        for (int module = 0; module < TBench::kModules; ++module) {
            const TModuleState state = bench->ModuleState(module);
            EXPECT_TRUE(state.open);
            EXPECT_EQ(state.device, QStringLiteral("pty"));
            EXPECT_TRUE(state.master_path.startsWith(QStringLiteral("/dev/pts/"))) << state.master_path.toStdString();
            paths.insert(state.master_path);
        }
    }
    EXPECT_EQ(paths.size(), std::size_t{TBench::kModules} * kBenches);

    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        for (auto& bench : benches) {
            for (int module = 0; module < TBench::kModules; ++module) {
                // Addresses follow the start above: index 0 has address 1, index 1 has address 2.
                const auto address = static_cast<std::uint32_t>(module + 1);
                // Lives for one pass of the loop, so each cycle opens every master's end afresh by
                // the path the module reports at that moment.
                TMasterEnd master(bench->ModuleState(module).master_path);
                master.Send(BuildRequest(address, 0x03, 0));
                EXPECT_EQ(master.AwaitBytes(frame::kShortReplySize), ShortReply(address));
            }
        }
    }
    for (auto& bench : benches) {
        for (int module = 0; module < TBench::kModules; ++module) {
            const TModuleState state = bench->ModuleState(module);
            // One request per cycle over 3 cycles: a lost request or one answered twice would
            // change the count.
            EXPECT_EQ(state.counters.short_replies, 3u);
            EXPECT_TRUE(state.open);
        }
    }
}

TEST(BenchOwnPty, ALinkNamesTheMastersEndWhileTheModuleRunsAndGoesWhenItStops) {
    const QTemporaryDir dir;
    const QString link_1 = QDir(dir.path()).filePath(QStringLiteral("master1"));
    const QString link_2 = QDir(dir.path()).filePath(QStringLiteral("master2"));
    TBench bench(TBench::TThreads::Own);
    // Replaces module 2's wait between tries to open its line, so the refused start below does not
    // spend real time on it.
    bench.SetRetryWait(1, [](int) {});
    bench.Init();
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    ASSERT_TRUE(StartAndWait(bench, {QStringLiteral("pty:") + link_1, 1}, {QStringLiteral("pty:") + link_2, 2}).Ok());
    EXPECT_EQ(bench.ModuleState(0).master_path, link_1);
    EXPECT_EQ(bench.ModuleState(1).master_path, link_2);
    EXPECT_TRUE(QFile::symLinkTarget(link_1).startsWith(QStringLiteral("/dev/pts/")));
    // Opened through the link, not its /dev/pts target, as a master given only the link's path
    // would do.
    TMasterEnd master(link_2);
    master.Send(kRequestModule2);
    EXPECT_EQ(master.AwaitBytes(frame::kShortReplySize), ShortReply(2));
    master.Close();
    ASSERT_TRUE(bench.Stop().Ok());
    // Polled with the event loop running, as the links need not be gone at the moment Stop
    // returns.
    EXPECT_TRUE(PumpUntil([&] { return !Exists(link_1) && !Exists(link_2); }, 2000));
    EXPECT_EQ(bench.ModuleState(0).master_path, QString());

    // A file where module 2's link would go: module 2 refuses to start naming it, module 1 stops again, and the
    // file stays as it was.
    QFile file(link_2);
    // Creates a regular file only because the link is gone by now; opening through a link would
    // follow it to its target.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    const TStartResult refused =
        StartAndWait(bench, {QStringLiteral("pty:") + link_1, 1}, {QStringLiteral("pty:") + link_2, 2});
    ASSERT_FALSE(refused.Ok());
    // Modules are counted from 0 here, so 1 is module 2.
    EXPECT_EQ(refused.FailedModule(), 1);
    EXPECT_NE(refused.Error().text.find("Cannot make the link " + link_2.toStdString()), std::string::npos)
        << refused.Error().text;
    EXPECT_TRUE(PumpUntil([&] { return !Exists(link_1); }, 2000));
    // Checked along with the content below: the path existing would not tell the kept file from a
    // link put in its place.
    EXPECT_FALSE(QFileInfo(link_2).isSymLink());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
}

} // namespace
