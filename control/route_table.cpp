/*
 * Turns a request's path, method and query into the table row that serves it, or into a refusal
 * ready to be sent. FindRoute fixes the row and the module; QueryLine needs that row to know which
 * parameters are allowed, and WaitMsecs reads the hold time from the same query. Each of the three
 * returns a variant, so a caller must test for the TControlReply before it uses the value. Nothing
 * is kept between calls: the table and the query are passed in and left unchanged.
 */
#include "control/route_table.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// The closing slash belongs to the prefix, so that NothingAt can cut it off and list the rest
// without a leading slash.
const QString kApiPrefix = QStringLiteral("/api/v1/");

// Line numbers beyond 2^53 would not survive a JSON number; no log gets anywhere near.
constexpr std::uint64_t kLargestLineNumber = (std::uint64_t{1} << 53) - 1;

QString MethodName(THttpMethod method) {
    switch (method) {
    case THttpMethod::Get:
        return QStringLiteral("GET");
    case THttpMethod::Head:
        return QStringLiteral("HEAD");
    case THttpMethod::Post:
        return QStringLiteral("POST");
    case THttpMethod::Put:
        return QStringLiteral("PUT");
    case THttpMethod::Delete:
        return QStringLiteral("DELETE");
    case THttpMethod::Other:
        break;
    }
    return {};
}

// The path matches the pattern segment by segment; the module's segment matches any one segment, whose text is
// given back to be checked.
bool Matches(const QString& pattern, const QString& path, QString& module_text) {
    // The split keeps empty parts, so a trailing slash counts: "/metrics" gives two segments and
    // "/metrics/" three, and the two do not match.
    const QStringList wanted = pattern.split(QLatin1Char('/'));
    const QStringList given = path.split(QLatin1Char('/'));
    if (wanted.size() != given.size()) {
        return false;
    }
    for (qsizetype k = 0; k < wanted.size(); ++k) {
        if (wanted[k] == kModuleSegment) {
            // Even an empty segment passes here; FindRoute refuses whatever is not 1 or 2.
            module_text = given[k];
        } else if (wanted[k] != given[k]) {
            return false;
        }
    }
    return true;
}

// Each path of the table once, in its order: those under /api/v1 without the prefix in brackets, the others by
// their own name ("the metrics at /metrics").
QString NothingAt(std::span<const TRoute> table, const QString& path) {
    QStringList api;
    QStringList others;
    for (const TRoute& route : table) {
        if (route.path.startsWith(kApiPrefix)) {
            const QString rest = route.path.mid(kApiPrefix.size());
            // A path has one row for each method it takes, so it can come up several times.
            if (!api.contains(rest)) {
                api.append(rest);
            }
        } else if (!others.contains(route.path)) {
            others.append(route.path);
        }
    }
    QString places;
    for (const QString& other : others) {
        // Each entry ends with a comma and a space, because the sentence goes straight on with
        // "the web page"; with no such paths the text stays empty and the sentence still reads
        // well.
        places += QStringLiteral("the %1 at %2, ").arg(other.mid(1), other);
    }
    // All three texts go in with one call of arg: a "%2" inside the requested path is then left as
    // it is, where chained calls would replace it.
    return QStringLiteral("There is nothing at \"%1\"; the control interface lies under /api/v1 (%2), %3the web page "
                          "at /.")
        .arg(path, api.join(QStringLiteral(", ")), places);
}

// A GET route takes HEAD too: the same answer without its body.
bool Takes(const TRoute& route, THttpMethod method) {
    // A row without a method takes everything, THttpMethod::Other included.
    return !route.method || *route.method == method ||
           (*route.method == THttpMethod::Get && method == THttpMethod::Head);
}

// Gathers the methods from all rows with the matched pattern, not just from the row FindRoute
// remembered: rows for GET and POST give "GET, HEAD, POST". The pattern selects the rows, while
// the path as requested goes into the sentence.
TControlReply WrongMethod(std::span<const TRoute> table, const QString& path, const QString& pattern) {
    QStringList methods;
    for (const TRoute& route : table) {
        if (route.path == pattern && route.method) {
            methods.append(MethodName(*route.method));
            if (*route.method == THttpMethod::Get) {
                methods.append(MethodName(THttpMethod::Head));
            }
        }
    }
    const QString allow = methods.join(QStringLiteral(", "));
    TControlReply reply =
        Refusal(TErrorKind::WrongMethod, QStringLiteral("The path \"%1\" takes %2 only.").arg(path, allow));
    reply.header = {QByteArrayLiteral("Allow"), allow.toLatin1()};
    return reply;
}

std::variant<std::uint64_t, TControlReply> LineNumber(const QUrlQuery& query) {
    const QStringList values = query.allQueryItemValues(QStringLiteral("from"), QUrl::FullyDecoded);
    if (values.isEmpty()) {
        return std::uint64_t{0};
    }
    // Sixteen digits are as many as kLargestLineNumber (9007199254740991) has, and any such number
    // fits 64 bits, so the comparison below decides the rest. The \z also refuses a line feed at
    // the end, which $ would let through.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,16}\\z"));
    bool whole = values.size() == 1 && digits.match(values.front()).hasMatch();
    const std::uint64_t from = whole ? values.front().toULongLong(&whole) : 0;
    if (!whole || from > kLargestLineNumber) {
        return Refusal(TErrorKind::BadInput,
                       QStringLiteral("The parameter \"from\" must be given once, as a line number from 0 to %1.")
                           .arg(kLargestLineNumber));
    }
    return from;
}

} // namespace

std::variant<TFoundRoute, TControlReply> FindRoute(std::span<const TRoute> table, const QString& path,
                                                   THttpMethod method) {
    const TRoute* matched = nullptr;
    QString module_text;
    for (const TRoute& route : table) {
        if (!Matches(route.path, path, module_text)) {
            continue;
        }
        if (Takes(route, method)) {
            matched = &route;
            break;
        }
        // The first row that fits the path but not the method is kept, so that a wrong method can
        // be told from an unknown path. The search goes on, as a later row may take the method.
        matched = matched != nullptr ? matched : &route;
    }
    if (matched == nullptr) {
        return Refusal(TErrorKind::NotFound, NothingAt(table, path));
    }
    int module = 0;
    if (matched->path.contains(kModuleSegment)) {
        // The text is compared, not the number, so "01" is refused. This comes before the check of
        // the method: an unknown module is NotFound whatever the method.
        if (module_text != QLatin1String("1") && module_text != QLatin1String("2")) {
            return Refusal(TErrorKind::NotFound,
                           QStringLiteral("There is no module \"%1\"; the modules are 1 and 2.").arg(module_text));
        }
        module = module_text.toInt();
    }
    // True only when the loop ended without a row that takes the method.
    if (!Takes(*matched, method)) {
        return WrongMethod(table, path, matched->path);
    }
    // The result points into the table, which must outlive it.
    return TFoundRoute{matched, module};
}

std::variant<std::uint64_t, TControlReply> QueryLine(const TRoute& route, const QUrlQuery& query) {
    if (route.query == TRouteQuery::Own) {
        return std::uint64_t{0};
    }
    const bool takes_from = route.query == TRouteQuery::From;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // "wait" is let through by name alone; its value is checked in WaitMsecs.
        if (!takes_from || (key != QLatin1String("from") && key != QLatin1String("wait"))) {
            return Refusal(TErrorKind::BadInput,
                           takes_from ? QStringLiteral("The parameter \"%1\" is not known here; this path takes "
                                                       "\"from\" only.")
                                            .arg(key)
                                      : QStringLiteral("The parameter \"%1\" is not known here; this path takes no "
                                                       "parameters.")
                                            .arg(key));
        }
    }
    return takes_from ? LineNumber(query) : std::variant<std::uint64_t, TControlReply>(std::uint64_t{0});
}

std::variant<int, TControlReply> WaitMsecs(const QUrlQuery& query) {
    const QStringList values = query.allQueryItemValues(QStringLiteral("wait"), QUrl::FullyDecoded);
    if (values.isEmpty()) {
        return 0;
    }
    // Five characters are enough for 30000 and keep the number well within an int; a higher limit
    // with six digits needs a change here too. An empty "wait=" passes this test but fails in
    // toInt, which clears the flag.
    bool whole = values.size() == 1 && values.front().size() <= 5;
    const int msecs = whole ? values.front().toInt(&whole) : 0;
    if (!whole || msecs < 0 || msecs > kLongestWaitMsecs) {
        return Refusal(TErrorKind::BadInput,
                       QStringLiteral("The parameter \"wait\" must be given once, as milliseconds from 0 to %1.")
                           .arg(kLongestWaitMsecs));
    }
    return msecs;
}
