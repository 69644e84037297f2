#pragma once

#include <optional>

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QString>

#include "base/result.h"

// The command-line options of the control interface: where it listens and the token it asks for.

// Where the control interface listens, as the option "[ADDRESS:]PORT" names it.
struct TControlEndpoint {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;
};

// "8080" (on 127.0.0.1), "127.0.0.1:8080", "0.0.0.0:9000", "[::1]:8080", "localhost:8080". The address is an IP
// address, IPv6 in brackets, or "localhost"; the port a whole number from 0 to 65535, 0 for a free port the system
// picks ("0", "127.0.0.1:0"). An error is of kind BadInput.
TResult<TControlEndpoint> ParseControlEndpoint(const QString& text);

// The environment variable that carries the token when the option does not.
inline constexpr char kControlTokenVariable[] = "SIMULATOR_TALVEN_CONTROL_TOKEN";

// The token of the control interface: the value of --control-token when the program was given the option (even an
// empty one), otherwise the environment variable; empty for none. The environment keeps the token out of the
// process list, where a command-line option can be read by every user of the machine.
QString ControlToken(const std::optional<QString>& option_value,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
