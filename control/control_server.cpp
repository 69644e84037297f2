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
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "control/control_options.h"
#include "control/http/http_connection.h"
#include "control/json/control_json.h"
#include "control/json/fault_json.h"
#include "control/json/json_body.h"
#include "control/json/json_fields.h"
#include "control/json/view_json.h"
#include "control/json/wtf8_text.h"
#include "control/live_feed.h"
#include "control/metrics_text.h"
#include "control/monitor_record.h"
#include "control/web/web_files.h"
#include "model/math_error.h"
#include "model/number_text.h"
#include "platform/clock.h"
#include "station/input_cells.h"

namespace {

using TMethod = THttpMethod;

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

// A token travels in a header field: visible ASCII characters only.
bool UsableToken(const QString& token) {
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

// ---- Query and body

// A body's errors are all of kind BadInput: 400.
template <typename T> std::variant<T, TControlReply> Checked(TResult<T> parsed) {
    if (!parsed) {
        return Refusal(TErrorKind::BadInput, FromWtf8(parsed.Error().text));
    }
    return std::move(parsed).Value();
}

// The body as a JSON object, or its refusal.
std::variant<QJsonObject, TControlReply> BodyObject(const QByteArray& body) {
    return Checked(ParseBodyObject(body, false));
}

// The refusal of a body that holds a field where the operation takes none; `takes` says what it takes.
std::optional<TControlReply> RefuseFields(const QByteArray& body, const QString& takes) {
    if (const TResult<void> empty = ParseEmptyBody(body, takes); !empty) {
        return Refusal(TErrorKind::BadInput, FromWtf8(empty.Error().text));
    }
    return std::nullopt;
}

// The cells of the method in force that the method read as its default, for the warnings of a network change. A
// text beyond the range of a double is none of them: reading it raises the overflow that the method failed on, which
// the answer's error names; it is read here as a number, so that the other cells are still named.
std::vector<TUnreadCell> CellsReadAsDefaults(TNetworkInputs inputs) {
    TNetworkChange beyond_range;
    for (const TCellPlace& place : InputCellPlaces()) {
        if (place.method != inputs.method) {
            continue;
        }
        try {
            static_cast<void>(OperatorNumber(CellText(inputs, place.cell), inputs.decimal_separator));
        } catch (const TMathError&) {
            beyond_range.cells.emplace_back(place.cell, "0");
        }
    }
    ApplyChange(inputs, beyond_range);
    return UnreadCells(inputs);
}

// A path of a file of the web page: outside /api, and a file there.
bool IsPagePath(const THttpRequest& request) {
    const QString path = request.url.path();
    return !path.startsWith(QLatin1String("/api/")) && FindWebFile(path).has_value();
}

// A page file takes GET and HEAD only.
std::optional<TControlReply> PageMethodRefusal(const THttpRequest& request) {
    if (request.method == TMethod::Get || request.method == TMethod::Head) {
        return std::nullopt;
    }
    TControlReply reply = Refusal(TErrorKind::WrongMethod,
                                  QStringLiteral("The path \"%1\" takes GET and HEAD only.").arg(request.url.path()));
    reply.header = {QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")};
    return reply;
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
    if (auto refusal = PageMethodRefusal(request)) {
        return refusal;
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
          [this](THttpConnection& connection, const THttpRequest& request) { return Upgrade(connection, request); },
          [this](const THttpRequest& request) -> std::optional<THttpAnswer> {
              if (std::optional<TControlReply> refusal = RefuseHead(request)) {
                  return ToAnswer(*refusal);
              }
              return std::nullopt;
          }}) {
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
    return live->Adopt(connection, request);
}

std::optional<TControlReply> TControlServer::RefuseHead(const THttpRequest& request) const {
    if (auto refusal = RefuseWebPage(request, !token_digest.isEmpty())) {
        return refusal;
    }
    if (IsPagePath(request)) {
        return PageMethodRefusal(request);
    }
    if (!Authorized(request)) {
        TControlReply reply =
            Refusal(TErrorKind::Unauthenticated, QStringLiteral("This request needs the header \"Authorization: Bearer "
                                                                "<token>\" with the control token."));
        reply.header = {QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer")};
        return reply;
    }
    const auto found = FindRoute(Routes(), request.url.path(), request.method);
    if (const auto* refusal = std::get_if<TControlReply>(&found)) {
        return *refusal;
    }
    const auto from = QueryLine(*std::get<TFoundRoute>(found).route, request.query);
    if (const auto* refusal = std::get_if<TControlReply>(&from)) {
        return *refusal;
    }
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
        if (auto refusal = RefuseHead(request)) {
            return *refusal;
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

// The control interface's operations, one line each. The 404 sentence and the Allow header of a 405 are made from
// this table; a path that takes several methods has a line for each, in the order Allow names them.
std::span<const TRoute> TControlServer::Routes() {
    using TS = TControlServer;
    using TQ = TRouteQuery;
    static const std::vector<TRoute> table = {
        {TMethod::Get, QStringLiteral("/api/v1/state"), TQ::None, &TS::State},
        {TMethod::Post, QStringLiteral("/api/v1/network"), TQ::None, &TS::SetNetwork},
        {TMethod::Post, QStringLiteral("/api/v1/event"), TQ::None, &TS::ArmEvent},
        {TMethod::Post, QStringLiteral("/api/v1/start"), TQ::None, &TS::Start},
        {TMethod::Post, QStringLiteral("/api/v1/stop"), TQ::None, &TS::Stop},
        {TMethod::Get, QStringLiteral("/api/v1/diagram"), TQ::Own, &TS::Diagram},
        {TMethod::Get, QStringLiteral("/api/v1/energy"), TQ::None, &TS::Energy},
        {std::nullopt, QStringLiteral("/api/v1/live"), TQ::Own, &TS::LiveWithoutUpgrade},
        {TMethod::Get, QStringLiteral("/api/v1/modules/{1|2}/log"), TQ::From, &TS::ModuleLog},
        {TMethod::Get, QStringLiteral("/api/v1/modules/{1|2}/exchange"), TQ::From, &TS::ModuleExchange},
        {TMethod::Get, QStringLiteral("/api/v1/modules/{1|2}/counters"), TQ::None, &TS::ModuleCounters},
        {TMethod::Get, QStringLiteral("/api/v1/modules/{1|2}/faults"), TQ::None, &TS::Faults},
        {TMethod::Put, QStringLiteral("/api/v1/modules/{1|2}/faults"), TQ::None, &TS::SetFaults},
        {TMethod::Delete, QStringLiteral("/api/v1/modules/{1|2}/faults"), TQ::None, &TS::ClearFaults},
        {TMethod::Get, QStringLiteral("/metrics"), TQ::None, &TS::Metrics},
    };
    return table;
}

std::optional<TControlReply> TControlServer::Perform(const THttpRequest& request, THttpConnection& connection) {
    const auto found = FindRoute(Routes(), request.url.path(), request.method);
    if (const auto* refusal = std::get_if<TControlReply>(&found)) {
        return *refusal;
    }
    const TFoundRoute& route = std::get<TFoundRoute>(found);
    const auto from = QueryLine(*route.route, request.query);
    if (const auto* refusal = std::get_if<TControlReply>(&from)) {
        return *refusal;
    }
    return (this->*route.route->handler)(TRouteCall{request, connection, route.module, std::get<std::uint64_t>(from)});
}

// The modules as they are now, or as they last published themselves (never waiting for one).
QJsonObject TControlServer::StateObject(bool fresh) {
    QJsonObject state = ViewToJson(fresh ? control.View() : control.PublishedView());
    state.insert(QStringLiteral("scenario"), scenario_progress ? QJsonValue(scenario_progress()) : QJsonValue());
    return state;
}

std::optional<TControlReply> TControlServer::State(const TRouteCall&) {
    return Reply(StateObject(true));
}

// A method that fails leaves the modules as they were; the answer is 422 with the method's own error text.
std::optional<TControlReply> TControlServer::SetNetwork(const TRouteCall& call) {
    const auto object = BodyObject(call.request.body);
    if (const auto* refusal = std::get_if<TControlReply>(&object)) {
        return *refusal;
    }
    const auto change = Checked(ParseNetworkChange(std::get<QJsonObject>(object), locale));
    if (const auto* refusal = std::get_if<TControlReply>(&change)) {
        return *refusal;
    }
    const TApplyResult result = control.SetNetwork(std::get<TNetworkChange>(change));
    TControlReply reply = Reply(ApplyResultToJson(result));
    reply.body.insert(QStringLiteral("warnings"), UnreadCellsToJson(CellsReadAsDefaults(control.View().inputs)));
    if (!result.error.empty()) {
        reply.status = StatusOf(TErrorKind::MethodFailed);
    }
    return reply;
}

std::optional<TControlReply> TControlServer::ArmEvent(const TRouteCall& call) {
    const auto object = BodyObject(call.request.body);
    if (const auto* refusal = std::get_if<TControlReply>(&object)) {
        return *refusal;
    }
    const auto event = Checked(ParseEventRequest(std::get<QJsonObject>(object)));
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
std::optional<TControlReply> TControlServer::Start(const TRouteCall& call) {
    if (auto refusal = RefuseFields(call.request.body, QStringLiteral("start and stop take an empty body or {}."))) {
        return refusal;
    }
    const auto reply_to = [](const TResult<void>& started) {
        return started ? Reply(QJsonObject{{QStringLiteral("running"), true}}) : Refusal(started.Error());
    };
    auto now = std::make_shared<std::optional<TControlReply>>();
    auto waiting = std::make_shared<bool>(false);
    control.Start(
        [now, waiting, reply_to, later = QPointer<THttpConnection>(&call.connection)](const TResult<void>& started) {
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

std::optional<TControlReply> TControlServer::Stop(const TRouteCall& call) {
    if (auto refusal = RefuseFields(call.request.body, QStringLiteral("start and stop take an empty body or {}."))) {
        return refusal;
    }
    if (const TResult<void> stopped = control.Stop(); !stopped) {
        return Refusal(stopped.Error());
    }
    return Reply(QJsonObject{{QStringLiteral("running"), false}});
}

// The live feed's path without "Upgrade: websocket", with any method: the client meant the WebSocket.
std::optional<TControlReply> TControlServer::LiveWithoutUpgrade(const TRouteCall&) {
    return Refusal(TErrorKind::BadInput,
                   QStringLiteral("The live feed is a WebSocket: connect with \"Upgrade: websocket\"."));
}

// Lines are numbered from 0 since the module's last Start; "next" is the number to ask for next time. Lines older
// than the log keeps are gone: "first" is the number of the first line given. A "next" below "from" means that the
// log began anew since.
std::optional<TControlReply> TControlServer::ModuleLog(const TRouteCall& call) {
    return ReadOrWait(call, false);
}

TControlReply TControlServer::ReadNow(int module, std::uint64_t from, bool exchange) {
    if (exchange) {
        record->Follow();
        return Reply(ExchangeRowsToJson(module, record->Rows(module - 1), from, kExchangeRowsAnswered));
    }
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

bool TControlServer::RowPast(int module, std::uint64_t from, bool exchange) {
    if (exchange) {
        record->Follow();
        return record->Rows(module - 1).Made() > from;
    }
    return control.Bench().LogSlice(module - 1, from).count > from;
}

// A read with "wait" is answered at once when a row past "from" exists; otherwise it is held, and answered later
// through its connection (as a Start that waits), while every other request is served.
std::optional<TControlReply> TControlServer::ReadOrWait(const TRouteCall& call, bool exchange) {
    const auto wait = WaitMsecs(call.request.query);
    if (const auto* refusal = std::get_if<TControlReply>(&wait)) {
        return *refusal;
    }
    const int msecs = std::get<int>(wait);
    if (msecs == 0 || RowPast(call.module, call.from, exchange)) {
        return ReadNow(call.module, call.from, exchange);
    }
    waiting_reads.push_back(
        {&call.connection, call.module, call.from, exchange, ::MonotonicMsecs() + static_cast<qint64>(msecs)});
    if (wait_timer == nullptr) {
        wait_timer = new QTimer(this);
        wait_timer->setInterval(kWaitCheckMsecs);
        wait_timer->setTimerType(Qt::PreciseTimer);
        connect(wait_timer, &QTimer::timeout, this, &TControlServer::AnswerWaitingReads);
    }
    wait_timer->start();
    return std::nullopt;
}

void TControlServer::AnswerWaitingReads() {
    const qint64 now = ::MonotonicMsecs();
    std::vector<TWaitingRead> still;
    for (TWaitingRead& read : waiting_reads) {
        if (read.connection.isNull()) {
            continue;
        }
        if (now >= read.deadline_msecs || RowPast(read.module, read.from, read.exchange)) {
            read.connection->Answer(ToAnswer(ReadNow(read.module, read.from, read.exchange)));
        } else {
            still.push_back(std::move(read));
        }
    }
    waiting_reads = std::move(still);
    if (waiting_reads.empty()) {
        wait_timer->stop();
    }
}

std::optional<TControlReply> TControlServer::Faults(const TRouteCall& call) {
    return FaultsOf(call.module);
}

TControlReply TControlServer::FaultsOf(int module) {
    TBench& bench = control.Bench();
    return Reply(FaultStateToJson(module, bench.Faults(module - 1), bench.ModuleState(module - 1).counters));
}

// PUT takes a whole plan ({"seed", "rules"}); a plan with a problem changes nothing.
std::optional<TControlReply> TControlServer::SetFaults(const TRouteCall& call) {
    const auto object = BodyObject(call.request.body);
    if (const auto* refusal = std::get_if<TControlReply>(&object)) {
        return *refusal;
    }
    const auto parsed = Checked(ParseFaultPlan(std::get<QJsonObject>(object), control.Bench().FaultSeed()));
    if (const auto* refusal = std::get_if<TControlReply>(&parsed)) {
        return *refusal;
    }
    return ChangeFaults(call.module, std::get<TFaultPlan>(parsed));
}

// DELETE takes an empty body or {}, and keeps the seed.
std::optional<TControlReply> TControlServer::ClearFaults(const TRouteCall& call) {
    if (auto refusal = RefuseFields(call.request.body, QStringLiteral("DELETE takes an empty body or {}."))) {
        return refusal;
    }
    return ChangeFaults(call.module, TFaultPlan{control.Bench().Faults(call.module - 1).seed, {}});
}

TControlReply TControlServer::ChangeFaults(int module, const TFaultPlan& plan) {
    if (const TResult<void> changed = control.Bench().SetFaults(module - 1, plan); !changed) {
        return Refusal(changed.Error());
    }
    return FaultsOf(module);
}

std::optional<TControlReply> TControlServer::ModuleCounters(const TRouteCall& call) {
    const TModuleState state = control.Bench().ModuleState(call.module - 1);
    QJsonObject body = CountersToJson(state.counters);
    body.insert(QStringLiteral("module"), call.module);
    return Reply(body);
}

// The layout of the last successful Apply's phasors in the area asked for.
std::optional<TControlReply> TControlServer::Diagram(const TRouteCall& call) {
    const auto area = Checked(DiagramArea(call.request.query));
    if (const auto* refusal = std::get_if<TControlReply>(&area)) {
        return *refusal;
    }
    return Reply(DiagramToJson(record->Applied(), std::get<QSizeF>(area)));
}

std::optional<TControlReply> TControlServer::Energy(const TRouteCall&) {
    record->FollowFresh(); // current to the last reply written, not to the last report
    return Reply(EnergyToJson(record->Ledger()));
}

std::optional<TControlReply> TControlServer::ModuleExchange(const TRouteCall& call) {
    return ReadOrWait(call, true);
}

// The Prometheus text of the bench; the same token rules as every other path.
std::optional<TControlReply> TControlServer::Metrics(const TRouteCall&) {
    TControlReply reply = Reply({});
    reply.content_type = QByteArray(kMetricsContentType);
    reply.raw_body =
        BenchMetricsText(control.Bench(), scenario_progress ? std::optional(scenario_progress()) : std::nullopt);
    return reply;
}
