// talven_master: a bench master on the command line. `poll` asks the measuring modules (or the simulator standing
// in for them) for their replies and shows what they report; `decode` reads frames of the link back in words.
#include <cstdio>
#include <variant>

#include <QCoreApplication>

#include "base/result.h"
#include "master/decode_command.h"
#include "master/master_options.h"
#include "master/poll_command.h"
#include "talven_version.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitBadUse = 2;

// The exit code of an error that ends the program before a command runs: bad usage for BadInput, 1 for what the
// machine refused. The commands give their own: 0, or 1 when a reply, a port or a frame failed.
int ExitCodeOf(TErrorKind kind) {
    return kind == TErrorKind::BadInput ? kExitBadUse : kExitFailed;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talven_master"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEN_VERSION));

    const auto parsed = ParseCommandLine(QCoreApplication::arguments(), QStringLiteral(TALVEN_VERSION));
    if (!parsed) {
        std::fprintf(stderr, "talven_master: %s\n", parsed.Error().text.c_str());
        return ExitCodeOf(parsed.Error().kind);
    }
    const TCommand& command = parsed.Value();
    if (const auto* info = std::get_if<TInfoText>(&command)) {
        std::fputs(qUtf8Printable(info->text), stdout);
        return 0;
    }
    if (const auto* decode = std::get_if<TDecodeOptions>(&command)) {
        return RunDecode(decode->texts, stdin, stdout);
    }
    return RunPoll(std::get<TPollOptions>(command), stdout, stderr);
}
