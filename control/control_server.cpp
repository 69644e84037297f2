#include "control/control_server.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "control/control_json.h"
#include "control/control_options.h"
#include "control/error_text.h"
#include "control/fault_json.h"
#include "control/http_connection.h"
#include "control/live_feed.h"
#include "control/metrics_text.h"
#include "control/monitor_record.h"
#include "control/view_json.h"
#include "control/web_files.h"

// What a path asks for.
enum class TControlOperation {
    State,
    Network,
    Event,
    Start,
    Stop,
    ModuleLog,
    ModuleCounters,
    FaultsRead,
    FaultsSet,
    FaultsClear,
    Diagram,
    Energy,
    ModuleExchange,
    Metrics
};

// An answer: its status, its JSON body, and one header field more where the status calls for it (Allow after a wrong
// method, WWW-Authenticate after a missing token).
struct TControlReply {
    THttpStatus status = THttpStatus::Ok;
    QJsonObject body;
    std::pair<QByteArray, QByteArray> header;
    // An answer that is not JSON (a page, a script, the metrics text): its bytes and their media type. The JSON body
    // is not used when a media type is given.
    QByteArray content_type = {};
    QByteArray raw_body = {};
};

// Where a request goes: its operation, the method it takes, and the module it names.
struct TRoute {
    TControlOperation operation;
    THttpMethod method;
    int module = 0;        // 1 or 2 on the paths of a module
    QByteArray allow = {}; // the methods the path takes, where it takes more than one
};

namespace {

using TStatus = THttpStatus;
using TMethod = THttpMethod;

// Line numbers beyond 2^53 would not survive a JSON number; no log gets anywhere near.
constexpr std::uint64_t kLargestLineNumber = (std::uint64_t{1} << 53) - 1;

TControlReply Reply(QJsonObject body) {
    return TControlReply{TStatus::Ok, std::move(body), {}};
}

// The one place where a kind of error becomes an HTTP status. A well-formed request that the state of the bench or
// of the machine's ports stands against is a conflict: a refusal, a busy module, a port that cannot be opened.
TStatus StatusOf(TErrorKind kind) {
    switch (kind) {
    case TErrorKind::BadInput:
        return TStatus::BadRequest;
    case TErrorKind::Unauthenticated:
        return TStatus::Unauthorized;
    case TErrorKind::Forbidden:
        return TStatus::Forbidden;
    case TErrorKind::NotFound:
        return TStatus::NotFound;
    case TErrorKind::WrongMethod:
        return TStatus::MethodNotAllowed;
    case TErrorKind::Refused:
    case TErrorKind::Busy:
    case TErrorKind::Failed:
        return TStatus::Conflict;
    case TErrorKind::TooLarge:
        return TStatus::PayloadTooLarge;
    case TErrorKind::MethodFailed:
        return TStatus::UnprocessableEntity;
    case TErrorKind::Unexpected:
        break;
    }
    return TStatus::InternalServerError;
}

// Every refusal: the status its kind calls for and the sentence that says why.
TControlReply Refusal(TErrorKind kind, const QString& text) {
    return TControlReply{StatusOf(kind), QJsonObject{{QStringLiteral("error"), text}}, {}};
}

TControlReply Refusal(const TError& error) {
    return Refusal(error.kind, QString::fromStdString(error.text));
}

// What goes onto the connection: JSON, compact, unless the reply carries bytes of its own.
THttpAnswer ToAnswer(const TControlReply& reply) {
    THttpAnswer answer{reply.status, reply.content_type, reply.raw_body, {}, false};
    if (reply.content_type.isEmpty()) {
        answer.content_type = QByteArrayLiteral("application/json");
        answer.body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    }
    if (!reply.header.first.isEmpty()) {
        answer.headers.push_back(reply.header);
    }
    return answer;
}

// ---- Who may ask

// The Host header names this machine: a loopback address or "localhost", with or without a port. A web page that
// had its own name resolved to 127.0.0.1 still sends its own name here.
bool NamesThisMachine(const QByteArray& host_header) {
    if (host_header.isEmpty()) {
        return true; // a client of HTTP/1.0; no browser omits it
    }
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(host_header) + QLatin1Char('/'), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(url.host()) && address.isLoopback();
}

// A page of this server itself: its Origin is the scheme, host and port the request was sent to.
bool IsOwnPage(const THttpRequest& request) {
    const QByteArray host = request.Value("host");
    return !host.isEmpty() && request.Value("origin").toLower() == "http://" + host.toLower();
}

// Browsers put an Origin on every request a page makes to another site, and another site's page must never work
// the bench: without a token, any page the operator opens could otherwise post to 127.0.0.1. The server's own page
// is let in.
std::optional<TControlReply> RefuseWebPage(const THttpRequest& request, bool with_token) {
    if (request.Has("origin") && !IsOwnPage(request)) {
        return Refusal(TErrorKind::Forbidden,
                       QStringLiteral("Requests from other web pages are not accepted: the request carries the "
                                      "Origin \"%1\", not this server's own.")
                           .arg(QString::fromLatin1(request.Value("origin"))));
    }
    if (!with_token && !NamesThisMachine(request.Value("host"))) {
        return Refusal(TErrorKind::Forbidden,
                       QStringLiteral("The Host header \"%1\" does not name this machine; without a token the "
                                      "control interface answers requests for 127.0.0.1, [::1] or localhost only.")
                           .arg(QString::fromLatin1(request.Value("host"))));
    }
    return std::nullopt;
}

QByteArray Digest(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// Both digests are 32 bytes long, whatever the lengths of the tokens, and every byte is compared: how long the
// comparison takes tells nothing about where the tokens differ or how long the right one is.
bool SameDigest(const QByteArray& a, const QByteArray& b) {
    volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
    const qsizetype size = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < size; ++k) {
        difference = difference | static_cast<unsigned char>(a[k] ^ b[k]);
    }
    return difference == 0;
}

// The token of "Authorization: Bearer <token>"; empty when the header is missing or of another scheme.
QByteArray BearerToken(const QByteArray& authorization) {
    const QByteArray scheme = QByteArrayLiteral("bearer ");
    if (authorization.size() <= scheme.size() || authorization.left(scheme.size()).toLower() != scheme) {
        return {};
    }
    return authorization.mid(scheme.size()).trimmed();
}

// A token travels in a header field: visible ASCII characters only.
bool UsableToken(const QString& token) {
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

// ---- Paths

QString MethodName(TMethod method) {
    switch (method) {
    case TMethod::Get:
        return QStringLiteral("GET");
    case TMethod::Put:
        return QStringLiteral("PUT");
    case TMethod::Delete:
        return QStringLiteral("DELETE");
    default:
        return QStringLiteral("POST");
    }
}

// The faults of a module are read with GET, set with PUT and removed with DELETE.
TRoute FaultsRoute(int module, TMethod method) {
    TRoute route{TControlOperation::FaultsRead, TMethod::Get, module, QByteArrayLiteral("GET, PUT, DELETE")};
    if (method == TMethod::Put) {
        route.operation = TControlOperation::FaultsSet;
        route.method = method;
    } else if (method == TMethod::Delete) {
        route.operation = TControlOperation::FaultsClear;
        route.method = method;
    }
    return route;
}

std::variant<TRoute, TControlReply> ModuleRoute(const QString& module_text, const QString& what, TMethod method) {
    if (module_text != QLatin1String("1") && module_text != QLatin1String("2")) {
        return Refusal(TErrorKind::NotFound,
                       QStringLiteral("There is no module \"%1\"; the modules are 1 and 2.").arg(module_text));
    }
    if (what == QLatin1String("faults")) {
        return FaultsRoute(module_text.toInt(), method);
    }
    const auto operation = what == QLatin1String("log")        ? TControlOperation::ModuleLog
                           : what == QLatin1String("exchange") ? TControlOperation::ModuleExchange
                                                               : TControlOperation::ModuleCounters;
    return TRoute{operation, TMethod::Get, module_text.toInt()};
}

std::variant<TRoute, TControlReply> FindRoute(const QString& path, TMethod method) {
    static const std::vector<std::pair<QString, TRoute>> fixed = {
        {QStringLiteral("/api/v1/state"), {TControlOperation::State, TMethod::Get}},
        {QStringLiteral("/api/v1/network"), {TControlOperation::Network, TMethod::Post}},
        {QStringLiteral("/api/v1/event"), {TControlOperation::Event, TMethod::Post}},
        {QStringLiteral("/api/v1/start"), {TControlOperation::Start, TMethod::Post}},
        {QStringLiteral("/api/v1/stop"), {TControlOperation::Stop, TMethod::Post}},
        {QStringLiteral("/api/v1/diagram"), {TControlOperation::Diagram, TMethod::Get}},
        {QStringLiteral("/api/v1/energy"), {TControlOperation::Energy, TMethod::Get}},
        {QStringLiteral("/metrics"), {TControlOperation::Metrics, TMethod::Get}},
    };
    for (const auto& [fixed_path, route] : fixed) {
        if (path == fixed_path) {
            return route;
        }
    }
    static const QRegularExpression module_path(
        QStringLiteral("^/api/v1/modules/([^/]*)/(log|exchange|counters|faults)$"));
    const QRegularExpressionMatch match = module_path.match(path);
    if (match.hasMatch()) {
        return ModuleRoute(match.captured(1), match.captured(2), method);
    }
    return Refusal(TErrorKind::NotFound,
                   QStringLiteral("There is nothing at \"%1\"; the control interface lies under "
                                  "/api/v1 (state, network, event, start, stop, diagram, energy, live, "
                                  "modules/{1|2}/log, modules/{1|2}/exchange, modules/{1|2}/counters, "
                                  "modules/{1|2}/faults), the metrics at /metrics, the web page at /.")
                       .arg(path));
}

TControlReply WrongMethod(const QString& path, const TRoute& route) {
    const QByteArray allow = route.allow.isEmpty() ? MethodName(route.method).toLatin1() : route.allow;
    TControlReply reply =
        Refusal(TErrorKind::WrongMethod,
                QStringLiteral("The path \"%1\" takes %2 only.").arg(path, QString::fromLatin1(allow)));
    reply.header = {QByteArrayLiteral("Allow"), allow};
    return reply;
}

// ---- Query and body

std::optional<TControlReply> UnknownParameter(const QUrlQuery& query, const TRoute& route) {
    if (route.operation == TControlOperation::Diagram) {
        return std::nullopt; // DiagramArea checks its own
    }
    const bool takes_from =
        route.operation == TControlOperation::ModuleLog || route.operation == TControlOperation::ModuleExchange;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!takes_from || key != QLatin1String("from")) {
            return Refusal(TErrorKind::BadInput,
                           takes_from ? QStringLiteral("The parameter \"%1\" is not known here; this path takes "
                                                       "\"from\" only.")
                                            .arg(key)
                                      : QStringLiteral("The parameter \"%1\" is not known here; this path takes no "
                                                       "parameters.")
                                            .arg(key));
        }
    }
    return std::nullopt;
}

std::variant<std::uint64_t, TControlReply> LineNumber(const QUrlQuery& query) {
    const QStringList values = query.allQueryItemValues(QStringLiteral("from"), QUrl::FullyDecoded);
    if (values.isEmpty()) {
        return std::uint64_t{0};
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,16}$"));
    bool whole = values.size() == 1 && digits.match(values.front()).hasMatch();
    const std::uint64_t from = whole ? values.front().toULongLong(&whole) : 0;
    if (!whole || from > kLargestLineNumber) {
        return Refusal(TErrorKind::BadInput,
                       QStringLiteral("The parameter \"from\" must be given once, as a line number from 0 to %1.")
                           .arg(kLargestLineNumber));
    }
    return from;
}

// The body as a JSON object; an empty body counts as {} where the operation takes no fields.
std::variant<QJsonObject, TControlReply> BodyObject(const QByteArray& body, bool may_be_empty) {
    if (may_be_empty && body.trimmed().isEmpty()) {
        return QJsonObject();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return Refusal(
            TErrorKind::BadInput,
            QStringLiteral("The body is not valid JSON: %1 at byte %2.").arg(error.errorString()).arg(error.offset));
    }
    if (!document.isObject()) {
        return Refusal(TErrorKind::BadInput, QStringLiteral("The body must be a JSON object."));
    }
    return document.object();
}

// A body's errors are all of kind BadInput: 400.
template <typename T> std::variant<T, TControlReply> Checked(TResult<T> parsed) {
    if (!parsed) {
        return Refusal(TErrorKind::BadInput, ErrorQString(parsed.Error().text));
    }
    return std::move(parsed).Value();
}

QJsonArray Strings(const std::vector<std::string>& lines) {
    QJsonArray array;
    for (const std::string& line : lines) {
        array.append(QString::fromStdString(line));
    }
    return array;
}

// A file of the web page, for GET or HEAD of a path outside /api; none for any other path.
std::optional<TControlReply> PageFile(const THttpRequest& request) {
    const QString path = request.url.path();
    if (path.startsWith(QLatin1String("/api/"))) {
        return std::nullopt;
    }
    std::optional<TWebFile> file = FindWebFile(path);
    if (!file) {
        return std::nullopt;
    }
    if (request.method != TMethod::Get && request.method != TMethod::Head) {
        TControlReply reply =
            Refusal(TErrorKind::WrongMethod, QStringLiteral("The path \"%1\" takes GET and HEAD only.").arg(path));
        reply.header = {QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")};
        return reply;
    }
    TControlReply reply = Reply({});
    reply.content_type = file->content_type;
    reply.raw_body = file->bytes;
    return reply;
}

} // namespace

// ---- The server

TControlServer::TControlServer(TBenchControl& controlled, const QLocale& number_locale, QObject* parent)
    : QObject(parent), control(controlled), locale(number_locale), record(new TMonitorRecord(controlled.Bench(), this)),
      http(THttpHooks{
          [this](THttpConnection& connection, const THttpRequest& request) { Handle(connection, request); },
          [this](THttpConnection& connection, const THttpRequest& request) { return Upgrade(connection, request); }}) {
    live = std::make_unique<TLiveFeed>(
        control.Bench(),
        TLiveFeed::THooks{[this] { return StateObject(false); }, [this] { return !token_digest.isEmpty(); },
                          [this](const QByteArray& token) { return TokenIsRight(token); }});
}

TControlServer::~TControlServer() = default;

int TControlServer::LivePages() const {
    return live->Pages();
}

TResult<quint16> TControlServer::Listen(const QHostAddress& address, quint16 port, const QString& token) {
    if (http.IsListening()) {
        return MakeError(TErrorKind::Refused, "The control interface is listening already.");
    }
    if (!UsableToken(token)) {
        return MakeError(TErrorKind::BadInput,
                         "The control token may hold visible ASCII characters only, without blanks.");
    }
    if (token.isEmpty() && !address.isLoopback()) {
        return MakeError(TErrorKind::BadInput,
                         QStringLiteral("Listening on %1 opens the control interface to other machines: give a "
                                        "token (--control-token or %2), or listen on 127.0.0.1.")
                             .arg(address.toString(), QString::fromLatin1(kControlTokenVariable))
                             .toStdString());
    }
    token_digest = token.isEmpty() ? QByteArray() : Digest(token.toUtf8());
    return http.Listen(address, port);
}

void TControlServer::Handle(THttpConnection& connection, const THttpRequest& request) {
    if (const std::optional<TControlReply> reply = Answer(request, connection)) {
        connection.Answer(ToAnswer(*reply));
    }
}

// The live feed takes a WebSocket that the Host and Origin rules let in; its token comes with its first message.
std::optional<THttpAnswer> TControlServer::Upgrade(THttpConnection& connection, const THttpRequest& request) {
    if (request.url.path() != QLatin1String("/api/v1/live")) {
        return ToAnswer(Refusal(TErrorKind::NotFound,
                                QStringLiteral("There is no WebSocket at \"%1\"; the live feed is at /api/v1/live.")
                                    .arg(request.url.path())));
    }
    if (auto refusal = RefuseWebPage(request, !token_digest.isEmpty())) {
        return ToAnswer(*refusal);
    }
    live->Adopt(connection.TakeSocket());
    return std::nullopt;
}

std::optional<TControlReply> TControlServer::Answer(const THttpRequest& request, THttpConnection& connection) {
    try {
        if (auto refusal = RefuseWebPage(request, !token_digest.isEmpty())) {
            return *refusal;
        }
        if (auto page = PageFile(request)) {
            return *page;
        }
        if (!Authorized(request)) {
            TControlReply reply = Refusal(TErrorKind::Unauthenticated,
                                          QStringLiteral("This request needs the header \"Authorization: Bearer "
                                                         "<token>\" with the control token."));
            reply.header = {QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer")};
            return reply;
        }
        return Perform(request, connection);
    } catch (const std::exception& error) {
        // Only what the bench could not foresee lands here: the request has not been carried out.
        return Refusal(TErrorKind::Unexpected,
                       QStringLiteral("The request failed: %1").arg(QString::fromStdString(error.what())));
    }
}

bool TControlServer::Authorized(const THttpRequest& request) const {
    return token_digest.isEmpty() || TokenIsRight(BearerToken(request.Value("authorization")));
}

bool TControlServer::TokenIsRight(const QByteArray& token) const {
    return SameDigest(Digest(token), token_digest);
}

std::optional<TControlReply> TControlServer::Perform(const THttpRequest& request, THttpConnection& connection) {
    const QString path = request.url.path();
    if (path == QLatin1String("/api/v1/live")) {
        return Refusal(TErrorKind::BadInput,
                       QStringLiteral("The live feed is a WebSocket: connect with \"Upgrade: websocket\"."));
    }
    const auto found = FindRoute(path, request.method);
    if (const auto* refusal = std::get_if<TControlReply>(&found)) {
        return *refusal;
    }
    const TRoute& route = std::get<TRoute>(found);
    if (request.method != route.method) {
        return WrongMethod(path, route);
    }
    if (auto refusal = UnknownParameter(request.query, route)) {
        return *refusal;
    }
    switch (route.operation) {
    case TControlOperation::State:
        return State();
    case TControlOperation::ModuleCounters:
        return ModuleCounters(route.module);
    case TControlOperation::ModuleLog:
    case TControlOperation::ModuleExchange: {
        const auto from = LineNumber(request.query);
        if (const auto* refusal = std::get_if<TControlReply>(&from)) {
            return *refusal;
        }
        const std::uint64_t first = std::get<std::uint64_t>(from);
        return route.operation == TControlOperation::ModuleLog ? ModuleLog(route.module, first)
                                                               : ModuleExchange(route.module, first);
    }
    case TControlOperation::Diagram:
        return Diagram(request.query);
    case TControlOperation::Energy:
        return Energy();
    case TControlOperation::FaultsRead:
        return Faults(route.module);
    case TControlOperation::Metrics:
        return Metrics();
    case TControlOperation::FaultsSet:
    case TControlOperation::FaultsClear:
        return ChangeFaults(route, request.body);
    default:
        return PerformPost(route.operation, request.body, connection);
    }
}

std::optional<TControlReply> TControlServer::PerformPost(TControlOperation operation, const QByteArray& body,
                                                         THttpConnection& connection) {
    const bool takes_fields = operation == TControlOperation::Network || operation == TControlOperation::Event;
    const auto object = BodyObject(body, !takes_fields);
    if (const auto* refusal = std::get_if<TControlReply>(&object)) {
        return *refusal;
    }
    const QJsonObject& fields = std::get<QJsonObject>(object);
    if (!takes_fields && !fields.isEmpty()) {
        return Refusal(TErrorKind::BadInput, QStringLiteral("The field \"%1\" is not known here; start and stop take "
                                                            "an empty body or {}.")
                                                 .arg(fields.begin().key()));
    }
    switch (operation) {
    case TControlOperation::Network:
        return SetNetwork(fields);
    case TControlOperation::Event:
        return ArmEvent(fields);
    case TControlOperation::Start:
        return Start(connection);
    default:
        return Stop();
    }
}

// The modules as they are now, or as they last published themselves (never waiting for one).
QJsonObject TControlServer::StateObject(bool fresh) {
    QJsonObject state = ViewToJson(fresh ? control.View() : control.PublishedView());
    state.insert(QStringLiteral("scenario"), scenario_progress ? QJsonValue(scenario_progress()) : QJsonValue());
    return state;
}

TControlReply TControlServer::State() {
    return Reply(StateObject(true));
}

// A method that fails leaves the modules as they were; the answer is 422 with the method's own error text.
TControlReply TControlServer::SetNetwork(const QJsonObject& body) {
    const auto change = Checked(ParseNetworkChange(body, locale));
    if (const auto* refusal = std::get_if<TControlReply>(&change)) {
        return *refusal;
    }
    const TApplyResult result = control.SetNetwork(std::get<TNetworkChange>(change));
    TControlReply reply = Reply(ApplyResultToJson(result));
    reply.body.insert(QStringLiteral("warnings"), UnreadCellsToJson(UnreadCells(control.View().inputs)));
    if (!result.error.empty()) {
        reply.status = StatusOf(TErrorKind::MethodFailed);
    }
    return reply;
}

TControlReply TControlServer::ArmEvent(const QJsonObject& body) {
    const auto event = Checked(ParseEventRequest(body));
    if (const auto* refusal = std::get_if<TControlReply>(&event)) {
        return *refusal;
    }
    const TResult<TArmedEvent> armed = control.ArmEvent(std::get<TEventRequest>(event));
    if (!armed) {
        return Refusal(armed.Error());
    }
    return Reply(ArmedEventToJson(armed.Value()));
}

// A refusal (running already, starting) and a port that cannot be opened answer 409; the modules are closed again
// then. A module that waits out the reopen of its port answers later, while other requests go on being served.
std::optional<TControlReply> TControlServer::Start(THttpConnection& connection) {
    const auto reply_to = [](const TResult<void>& started) {
        return started ? Reply(QJsonObject{{QStringLiteral("running"), true}}) : Refusal(started.Error());
    };
    auto now = std::make_shared<std::optional<TControlReply>>();
    auto waiting = std::make_shared<bool>(false);
    control.Start(
        [now, waiting, reply_to, later = QPointer<THttpConnection>(&connection)](const TResult<void>& started) {
            if (*waiting) {
                if (!later.isNull()) {
                    later->Answer(ToAnswer(reply_to(started)));
                }
            } else {
                *now = reply_to(started);
            }
        });
    *waiting = !now->has_value();
    return *now;
}

TControlReply TControlServer::Stop() {
    if (const TResult<void> stopped = control.Stop(); !stopped) {
        return Refusal(stopped.Error());
    }
    return Reply(QJsonObject{{QStringLiteral("running"), false}});
}

// Lines are numbered from 0 since the module's last Start; "next" is the number to ask for next time. Lines older
// than the log keeps are gone: "first" is the number of the first line given. A "next" below "from" means that the
// log began anew since.
TControlReply TControlServer::ModuleLog(int module, std::uint64_t from) {
    const TLogSlice slice = control.Bench().LogSlice(module - 1, from);
    const std::uint64_t first = slice.count - slice.lines.size();
    return Reply(QJsonObject{
        {QStringLiteral("module"), module},
        {QStringLiteral("from"), static_cast<qint64>(from)},
        {QStringLiteral("first"), static_cast<qint64>(first)},
        {QStringLiteral("next"), static_cast<qint64>(slice.count)},
        {QStringLiteral("lines"), Strings(slice.lines)},
    });
}

TControlReply TControlServer::Faults(int module) {
    TBench& bench = control.Bench();
    return Reply(FaultStateToJson(module, bench.Faults(module - 1), bench.ModuleState(module - 1).counters));
}

// PUT takes a whole plan ({"seed", "rules"}); DELETE an empty body or {}, and keeps the seed. A plan with a problem
// changes nothing.
TControlReply TControlServer::ChangeFaults(const TRoute& route, const QByteArray& body) {
    const bool set = route.operation == TControlOperation::FaultsSet;
    const auto object = BodyObject(body, !set);
    if (const auto* refusal = std::get_if<TControlReply>(&object)) {
        return *refusal;
    }
    const QJsonObject& fields = std::get<QJsonObject>(object);
    TBench& bench = control.Bench();
    TFaultPlan plan{bench.Faults(route.module - 1).seed, {}};
    if (set) {
        const auto parsed = Checked(ParseFaultPlan(fields, bench.FaultSeed()));
        if (const auto* refusal = std::get_if<TControlReply>(&parsed)) {
            return *refusal;
        }
        plan = std::get<TFaultPlan>(parsed);
    } else if (!fields.isEmpty()) {
        return Refusal(TErrorKind::BadInput,
                       QStringLiteral("The field \"%1\" is not known here; DELETE takes an empty body or {}.")
                           .arg(fields.begin().key()));
    }
    if (const TResult<void> changed = bench.SetFaults(route.module - 1, plan); !changed) {
        return Refusal(changed.Error());
    }
    return Faults(route.module);
}

TControlReply TControlServer::ModuleCounters(int module) {
    const TModuleState state = control.Bench().ModuleState(module - 1);
    QJsonObject body = CountersToJson(state.counters);
    body.insert(QStringLiteral("module"), module);
    return Reply(body);
}

// The layout of the last successful Apply's phasors in the area asked for.
TControlReply TControlServer::Diagram(const QUrlQuery& query) {
    const auto area = Checked(DiagramArea(query));
    if (const auto* refusal = std::get_if<TControlReply>(&area)) {
        return *refusal;
    }
    return Reply(DiagramToJson(record->Applied(), std::get<QSizeF>(area)));
}

TControlReply TControlServer::Energy() {
    record->Follow();
    return Reply(EnergyToJson(record->Ledger()));
}

TControlReply TControlServer::ModuleExchange(int module, std::uint64_t from) {
    record->Follow();
    return Reply(ExchangeRowsToJson(module, record->Rows(module - 1), from, kExchangeRowsAnswered));
}

// The Prometheus text of the bench; the same token rules as every other path.
TControlReply TControlServer::Metrics() {
    TControlReply reply = Reply({});
    reply.content_type = QByteArray(kMetricsContentType);
    reply.raw_body =
        BenchMetricsText(control.Bench(), scenario_progress ? std::optional(scenario_progress()) : std::nullopt);
    return reply;
}
