/*
 * Runs the poll command from opening the ports to the exit code. The poller is connected to an
 * output and to a local event loop, which runs until the rounds are done, a line is lost or a stop
 * signal comes. After the loop the summary is printed, also when a line was lost, and the tallies
 * settle the exit code. The modules given to the poller hold plain pointers to the lines, so the
 * lines are declared before it and destroyed after it.
 */
#include "master/poll_command.h"

#include <memory>
#include <vector>

#include <QEventLoop>

#include "master/device_clock.h"
#include "master/master_serial_line.h"
#include "master/poll_output.h"
#include "platform/signal_stop.h"

namespace {

constexpr int kExitAllValid = 0;
constexpr int kExitFailed = 1;

void PrintError(std::FILE* err, const QString& text) {
    std::fprintf(err, "talven_master: %s\n", qUtf8Printable(text));
    std::fflush(err);
}

// lines owns the objects that modules points into. They live on the heap, so moving this struct
// leaves the pointers valid.
struct TOpenLines {
    std::vector<std::unique_ptr<TMasterSerialLine>> lines;
    std::vector<TPolledModule> modules;
};

// The lines of the modules that have a port, opened; throws TLineError naming the module's port.
TOpenLines OpenLines(const TPollOptions& options) {
    TOpenLines open;
    for (std::size_t k = 0; k < options.ports.size(); ++k) {
        if (!options.ports[k]) {
            continue;
        }
        auto line = std::make_unique<TMasterSerialLine>(*options.ports[k]);
        try {
            line->Open();
        } catch (const TLineError& error) {
            throw TLineError(
                QStringLiteral("module %1: %2").arg(k + 1).arg(QString::fromUtf8(error.what())).toStdString());
        }
        // The number follows the option, not the position in the list: with --port2 alone the only
        // entry is module 2. The pointer is taken before the move below empties line.
        open.modules.push_back({static_cast<int>(k + 1), line.get(), options.addresses[k]});
        open.lines.push_back(std::move(line));
    }
    return open;
}

// Also true when nothing was sent, as 0 equals 0.
bool EveryRequestAnswered(const TPoller& poller) {
    for (const TModuleTally& tally : poller.Tallies()) {
        if (tally.ValidReplies() != tally.Requests()) {
            return false;
        }
    }
    return true;
}

// --strict: any failure the tallies counted, of whatever kind.
bool AnyInvalidReply(const TPoller& poller) {
    for (const TModuleTally& tally : poller.Tallies()) {
        // Walks the kinds by number, which needs the enumerators to run from 0 to kFailureKinds -
        // 1 without a gap.
        for (std::size_t kind = 0; kind < kFailureKinds; ++kind) {
            if (tally.Failures(static_cast<TReplyFailure>(kind)) > 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

int RunPoll(const TPollOptions& options, std::FILE* out, std::FILE* err) {
    TOpenLines open;
    try {
        open = OpenLines(options);
    } catch (const TLineError& error) {
        PrintError(err, QString::fromUtf8(error.what()));
        return kExitFailed;
    }
    const std::unique_ptr<IPollOutput> output = ChooseOutput(options.json, out);
    TPoller poller(open.modules, options.settings, DeviceSecondsNow);
    QEventLoop loop;
    bool line_lost = false;
    poller.OnExchange([&](const TExchangeReport& report) { output->Exchanged(report, poller); });
    poller.OnFinished([&loop] { loop.quit(); });
    poller.OnLineLost([&](const QString& text) {
        PrintError(err, text);
        line_lost = true;
        loop.quit();
    });
    TSignalStop signal_stop;
    // A request still awaiting its reply at the stop counts as a time-out: the summary shows every request sent.
    QObject::connect(&signal_stop, &TSignalStop::StopRequested, &loop, [&] {
        poller.Interrupt();
        loop.quit();
    });
    poller.Start();
    loop.exec();
    output->Summary(poller);
    // A lost line fails the run even if the requests before it were all answered.
    if (line_lost || (options.strict && AnyInvalidReply(poller))) {
        return kExitFailed;
    }
    return EveryRequestAnswered(poller) ? kExitAllValid : kExitFailed;
}
