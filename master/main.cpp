// talven_master: a bench master on the command line. `poll` asks the measuring modules (or the simulator standing
// in for them) for their replies and shows what they report; `decode` reads frames of the link back in words.
#include <cstdio>
#include <variant>

#include <QCoreApplication>

#include "master/decode_command.h"
#include "master/master_options.h"
#include "master/poll_command.h"
#include "talven_version.h"

namespace {

constexpr int kExitBadUse = 2;

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talven_master"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEN_VERSION));

    const auto parsed = ParseCommandLine(QCoreApplication::arguments(), QStringLiteral(TALVEN_VERSION));
    if (!parsed) {
        std::fprintf(stderr, "talven_master: %s\n", parsed.Error().text.c_str());
        return kExitBadUse;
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
