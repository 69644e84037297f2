#include "control/control_server.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include "control/control_json.h"
#include "control/control_options.h"
#include "control/error_text.h"
#include "control/fault_json.h"
#include "control/metrics_text.h"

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
    Metrics
};

// An answer: its status, its JSON body, and one header field more where the status calls for it (Allow after a wrong
// method, WWW-Authenticate after a missing token).
struct TControlReply {
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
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
    QHttpServerRequest::Method method;
    int module = 0;        // 1 or 2 on the paths of a module
    QByteArray allow = {}; // the methods the path takes, where it takes more than one
};

namespace {

using TStatus = QHttpServerResponder::StatusCode;
using TMethod = QHttpServerRequest::Method;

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

// An answer written after handleRequest has returned (a Start that waited out a reopen): straight onto the
// connection, which may have closed meanwhile.
void WriteLater(const QPointer<QTcpSocket>& socket, const TControlReply& reply) {
    if (socket.isNull() || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const QByteArray body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    QByteArray head = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(static_cast<int>(reply.status)) +
                      QByteArrayLiteral(" \r\nContent-Type: application/json\r\nContent-Length: ") +
                      QByteArray::number(body.size()) + QByteArrayLiteral("\r\n");
    if (!reply.header.first.isEmpty()) {
        head += reply.header.first + QByteArrayLiteral(": ") + reply.header.second + QByteArrayLiteral("\r\n");
    }
    socket->write(head + QByteArrayLiteral("\r\n") + body);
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

// Browsers put an Origin on every request a page makes to another site, and a page must never work the bench:
// without a token, any page the operator opens could otherwise post to 127.0.0.1.
std::optional<TControlReply> RefuseWebPage(const QHttpServerRequest& request, bool with_token) {
    if (!request.value("origin").isEmpty()) {
        return Refusal(TErrorKind::Forbidden,
                       QStringLiteral("Requests from web pages are not accepted: the request carries an Origin "
                                      "header."));
    }
    if (!with_token && !NamesThisMachine(request.value("host"))) {
        return Refusal(TErrorKind::Forbidden,
                       QStringLiteral("The Host header \"%1\" does not name this machine; without a token the "
                                      "control interface answers requests for 127.0.0.1, [::1] or localhost only.")
                           .arg(QString::fromLatin1(request.value("host"))));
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
    const auto operation =
        what == QLatin1String("log") ? TControlOperation::ModuleLog : TControlOperation::ModuleCounters;
    return TRoute{operation, TMethod::Get, module_text.toInt()};
}

std::variant<TRoute, TControlReply> FindRoute(const QString& path, TMethod method) {
    static const std::vector<std::pair<QString, TRoute>> fixed = {
        {QStringLiteral("/api/v1/state"), {TControlOperation::State, TMethod::Get}},
        {QStringLiteral("/api/v1/network"), {TControlOperation::Network, TMethod::Post}},
        {QStringLiteral("/api/v1/event"), {TControlOperation::Event, TMethod::Post}},
        {QStringLiteral("/api/v1/start"), {TControlOperation::Start, TMethod::Post}},
        {QStringLiteral("/api/v1/stop"), {TControlOperation::Stop, TMethod::Post}},
        {QStringLiteral("/metrics"), {TControlOperation::Metrics, TMethod::Get}},
    };
    for (const auto& [fixed_path, route] : fixed) {
        if (path == fixed_path) {
            return route;
        }
    }
    static const QRegularExpression module_path(QStringLiteral("^/api/v1/modules/([^/]*)/(log|counters|faults)$"));
    const QRegularExpressionMatch match = module_path.match(path);
    if (match.hasMatch()) {
        return ModuleRoute(match.captured(1), match.captured(2), method);
    }
    return Refusal(TErrorKind::NotFound,
                   QStringLiteral("There is nothing at \"%1\"; the control interface lies under "
                                  "/api/v1 (state, network, event, start, stop, modules/{1|2}/log, "
                                  "modules/{1|2}/counters, modules/{1|2}/faults).")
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
    const bool takes_from = route.operation == TControlOperation::ModuleLog;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!takes_from || key != QLatin1String("from")) {
            return Refusal(TErrorKind::BadInput,
                           takes_from ? QStringLiteral("The parameter \"%1\" is not known here; the log takes "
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

} // namespace

// ---- The server

TControlServer::TControlServer(TBenchControl& controlled, const QLocale& number_locale, QObject* parent)
    : QAbstractHttpServer(parent), control(controlled), locale(number_locale) {}

TResult<quint16> TControlServer::Listen(const QHostAddress& address, quint16 port, const QString& token) {
    if (!servers().isEmpty()) {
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
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(address, port)) {
        return MakeError(TErrorKind::Failed, QStringLiteral("The control interface cannot listen on %1 port %2: %3.")
                                                 .arg(address.toString())
                                                 .arg(port)
                                                 .arg(tcp->errorString())
                                                 .toStdString());
    }
    token_digest = token.isEmpty() ? QByteArray() : Digest(token.toUtf8());
    const quint16 listening = tcp->serverPort();
    bind(tcp.release());
    return listening;
}

bool TControlServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const std::optional<TControlReply> answer = Answer(request, socket);
    if (!answer) {
        return true; // a Start under way answers when it is done
    }
    const TControlReply& reply = *answer;
    QHttpServerResponder responder = makeResponder(request, socket);
    if (!reply.content_type.isEmpty()) {
        const std::pair<QByteArray, QByteArray> type{QByteArrayLiteral("Content-Type"), reply.content_type};
        if (reply.header.first.isEmpty()) {
            responder.write(reply.raw_body, {type}, reply.status);
        } else {
            responder.write(reply.raw_body, {type, reply.header}, reply.status);
        }
    } else if (reply.header.first.isEmpty()) {
        responder.write(QJsonDocument(reply.body), reply.status);
    } else {
        responder.write(QJsonDocument(reply.body), {reply.header}, reply.status);
    }
    return true;
}

// Not reached while handleRequest answers everything; an answer in JSON all the same.
void TControlServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket)
        .write(QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("There is nothing here.")}}),
               StatusOf(TErrorKind::NotFound));
}

std::optional<TControlReply> TControlServer::Answer(const QHttpServerRequest& request, QTcpSocket* socket) {
    try {
        if (auto refusal = RefuseWebPage(request, !token_digest.isEmpty())) {
            return *refusal;
        }
        if (!Authorized(request)) {
            TControlReply reply = Refusal(TErrorKind::Unauthenticated,
                                          QStringLiteral("This request needs the header \"Authorization: Bearer "
                                                         "<token>\" with the control token."));
            reply.header = {QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer")};
            return reply;
        }
        if (request.body().size() > kLargestBody) {
            return Refusal(TErrorKind::TooLarge,
                           QStringLiteral("The body is larger than 64 KiB (%1 bytes).").arg(kLargestBody));
        }
        return Perform(request, socket);
    } catch (const std::exception& error) {
        // Only what the bench could not foresee lands here: the request has not been carried out.
        return Refusal(TErrorKind::Unexpected,
                       QStringLiteral("The request failed: %1").arg(QString::fromStdString(error.what())));
    }
}

bool TControlServer::Authorized(const QHttpServerRequest& request) const {
    if (token_digest.isEmpty()) {
        return true;
    }
    return SameDigest(Digest(BearerToken(request.value("authorization"))), token_digest);
}

std::optional<TControlReply> TControlServer::Perform(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    const auto found = FindRoute(path, request.method());
    if (const auto* refusal = std::get_if<TControlReply>(&found)) {
        return *refusal;
    }
    const TRoute& route = std::get<TRoute>(found);
    if (request.method() != route.method) {
        return WrongMethod(path, route);
    }
    if (auto refusal = UnknownParameter(request.query(), route)) {
        return *refusal;
    }
    switch (route.operation) {
    case TControlOperation::State:
        return State();
    case TControlOperation::ModuleCounters:
        return ModuleCounters(route.module);
    case TControlOperation::ModuleLog: {
        const auto from = LineNumber(request.query());
        if (const auto* refusal = std::get_if<TControlReply>(&from)) {
            return *refusal;
        }
        return ModuleLog(route.module, std::get<std::uint64_t>(from));
    }
    case TControlOperation::FaultsRead:
        return Faults(route.module);
    case TControlOperation::Metrics:
        return Metrics();
    case TControlOperation::FaultsSet:
    case TControlOperation::FaultsClear:
        return ChangeFaults(route, request.body());
    default:
        return PerformPost(route.operation, request.body(), socket);
    }
}

std::optional<TControlReply> TControlServer::PerformPost(TControlOperation operation, const QByteArray& body,
                                                         QTcpSocket* socket) {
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
        return Start(socket);
    default:
        return Stop();
    }
}

TControlReply TControlServer::State() {
    QJsonObject state = ViewToJson(control.View());
    state.insert(QStringLiteral("scenario"), scenario_progress ? QJsonValue(scenario_progress()) : QJsonValue());
    return Reply(state);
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
std::optional<TControlReply> TControlServer::Start(QTcpSocket* socket) {
    const auto reply_to = [](const TResult<void>& started) {
        return started ? Reply(QJsonObject{{QStringLiteral("running"), true}}) : Refusal(started.Error());
    };
    auto now = std::make_shared<std::optional<TControlReply>>();
    auto waiting = std::make_shared<bool>(false);
    control.Start([now, waiting, reply_to, connection = QPointer<QTcpSocket>(socket)](const TResult<void>& started) {
        if (*waiting) {
            WriteLater(connection, reply_to(started));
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

// The Prometheus text of the bench; the same token rules as every other path.
TControlReply TControlServer::Metrics() {
    TControlReply reply = Reply({});
    reply.content_type = QByteArray(kMetricsContentType);
    reply.raw_body =
        BenchMetricsText(control.Bench(), scenario_progress ? std::optional(scenario_progress()) : std::nullopt);
    return reply;
}
