#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include <QString>
#include <QStringList>

#include "base/result.h"
#include "master/poller.h"

// talven_master poll: the ports and addresses of the modules, and how to poll them.
struct TPollOptions {
    std::array<std::optional<QString>, 2> ports; // --port1, --port2, as typed
    std::array<std::uint32_t, 2> addresses{1, 2};
    TPollSettings settings;
    bool json = false;
    bool strict = false; // exit 1 after any invalid reply
};

// talven_master decode: the frames as typed; none means one per line of standard input.
struct TDecodeOptions {
    QStringList texts;
};

// --help or --version: the text to print, then exit 0.
struct TInfoText {
    QString text;
};

using TCommand = std::variant<TPollOptions, TDecodeOptions, TInfoText>;

// Reads a whole command line, the program's name first. A bad command line gives an error of kind BadInput whose
// message names the option; exit 2.
TResult<TCommand> ParseCommandLine(const QStringList& arguments, const QString& version);
