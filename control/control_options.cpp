#include "control/control_options.h"

#include <utility>

#include <QRegularExpression>

namespace {

TError BadEndpoint(const QString& text, const QString& why) {
    return MakeError(TErrorKind::BadInput,
                     QStringLiteral("The control address \"%1\" is not valid: %2.").arg(text, why).toStdString());
}

// [ADDRESS:]PORT split in two; the address part is empty when the text is a port alone.
TResult<std::pair<QString, QString>> SplitEndpoint(const QString& text) {
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close < 0) {
            return BadEndpoint(text, QStringLiteral("an address in brackets must be followed by \":PORT\", as in "
                                                    "[::1]:8080"));
        }
        // "[]:8080" has to stop here: an empty address part counts as a port alone and would end
        // up on the default loopback address.
        if (close == 1) {
            return BadEndpoint(text, QStringLiteral("the address in brackets is missing"));
        }
        // In "[::1]:8080" close is 4, so the parts are "::1" and "8080".
        return std::pair(text.mid(1, close - 1), text.mid(close + 2));
    }
    const qsizetype colons = text.count(QLatin1Char(':'));
    if (colons > 1) {
        return BadEndpoint(text, QStringLiteral("write an IPv6 address in brackets, as in [::1]:8080"));
    }
    if (colons == 0) {
        return std::pair(QString(), text);
    }
    const QString address = text.section(QLatin1Char(':'), 0, 0);
    if (address.isEmpty()) {
        return BadEndpoint(text, QStringLiteral("the address before \":\" is missing"));
    }
    return std::pair(address, text.section(QLatin1Char(':'), 1));
}

} // namespace

TResult<TControlEndpoint> ParseControlEndpoint(const QString& text) {
    const auto split = SplitEndpoint(text);
    if (!split) {
        return split.Error();
    }
    const auto& [address_text, port_text] = split.Value();
    TControlEndpoint endpoint;
    const bool names_address =
        !address_text.isEmpty() && address_text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0;
    if (names_address && !endpoint.address.setAddress(address_text)) {
        return BadEndpoint(text, QStringLiteral("\"%1\" is not an IP address").arg(address_text));
    }
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,5}\\z"));
    // Port 0 asks the system for a free port; the program then names the one it got.
    const int port = digits.match(port_text).hasMatch() ? port_text.toInt() : -1;
    if (port < 0 || port > 65535) {
        return BadEndpoint(text, QStringLiteral("the port must be a whole number from 0 to 65535"));
    }
    endpoint.port = static_cast<quint16>(port);
    return endpoint;
}

QString ControlToken(const std::optional<QString>& option_value, const QProcessEnvironment& environment) {
    if (option_value) {
        return *option_value;
    }
    // An unset variable reads as an empty string, the same as one set to nothing.
    return environment.value(QString::fromLatin1(kControlTokenVariable));
}
