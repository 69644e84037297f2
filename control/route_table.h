#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include <QString>
#include <QUrlQuery>

#include "control/control_reply.h"
#include "control/http/http_request.h"

class TControlServer;
class THttpConnection;

// What a path takes beside itself in its query: nothing, the line number "from", or parameters its handler checks.
enum class TRouteQuery { None, From, Own };

// What a handler is given: the request, its connection (for an answer that comes later), the module the path names
// (1 or 2; 0 on the other paths) and the line asked for on the paths that take "from" (0 without it).
struct TRouteCall {
    const THttpRequest& request;
    THttpConnection& connection;
    int module = 0;
    std::uint64_t from = 0;
};

// A handler answers now, or gives none when its answer comes later through the connection.
using TRouteHandler = std::optional<TControlReply> (TControlServer::*)(const TRouteCall&);

// One operation of the control interface: the method it takes (none: the path answers every method alike), its
// path, where kModuleSegment stands for a module's number, what its query may hold, and its handler. A path may
// appear once for each method it takes; a GET route takes HEAD too, answered as GET without the body.
struct TRoute {
    std::optional<THttpMethod> method;
    QString path;
    TRouteQuery query;
    TRouteHandler handler;
};

// The segment of a path that names a module: "1" or "2".
inline constexpr QLatin1StringView kModuleSegment("{1|2}");

// The route of a request with the module it names, or its refusal: 404 for a path that is not in the table (the
// sentence lists the table's paths) or names a module other than 1 and 2, 405 with Allow (every method the path takes,
// in the table's order, HEAD after GET) for a method it does not take.
struct TFoundRoute {
    const TRoute* route = nullptr;
    int module = 0;
};
std::variant<TFoundRoute, TControlReply> FindRoute(std::span<const TRoute> table, const QString& path,
                                                   THttpMethod method);

// The line number a route's query gives (0 without one), or the refusal of a parameter it does not take or of a
// "from" that is not a line number.
std::variant<std::uint64_t, TControlReply> QueryLine(const TRoute& route, const QUrlQuery& query);

// The longest a read with "wait" is held for a row past "from".
inline constexpr int kLongestWaitMsecs = 30000;
// The "wait" of a path that takes "from": milliseconds from 0 to kLongestWaitMsecs (0 without it); a BadInput refusal
// names the parameter.
std::variant<int, TControlReply> WaitMsecs(const QUrlQuery& query);
