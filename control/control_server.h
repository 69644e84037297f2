#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QString>

#include "base/result.h"
#include "control/control_reply.h"
#include "control/http/http_head.h"
#include "control/http/http_server.h"
#include "control/route_table.h"
#include "module/fault_rules.h"
#include "station/bench_control.h"

class QTimer;
class THttpConnection;
class TLiveFeed;
class TMonitorRecord;

// The control interface over HTTP with JSON bodies, under /api/v1:
//   GET  /state                      the whole state (ViewToJson)
//   POST /network                    a network change, then Apply: 200 with {"parameter_log", "results", "error": ""};
//                                    422 with the same fields and the method's own error when the method fails (the
//                                    modules keep what they had, the cells keep what was written)
//   POST /event                      arms an event: 200 {"armed": true}; 409 while stopped
//   POST /start, POST /stop          empty body or {}: 200 {"running": bool}; 409 when the bench refuses, and when a
//                                    port cannot be opened, with the port's error (the modules stay closed then)
//   GET  /modules/{1|2}/log?from=N   {"module", "from", "first", "next", "lines"}: the exchange log from line N;
//                                    with &wait=MS (0 to 30000, also on exchange) answered once a line past N
//                                    exists or the time runs out
//   GET  /modules/{1|2}/exchange?from=N  {"module", "from", "first", "next", "rows"}: the exchange decoded as the
//                                    monitor's table shows it, the newest rows (at most 500) from row N on
//                                    (ExchangeRowsToJson)
//   GET  /modules/{1|2}/counters     the module's counters and {"module": k}
//   GET  /modules/{1|2}/faults       the module's fault rules, seed and faults injected (FaultStateToJson)
//   PUT  /modules/{1|2}/faults       sets them from {"seed", "rules"} (ParseFaultPlan); answers as GET
//   DELETE /modules/{1|2}/faults     removes every rule (the seed stays); answers as GET
//   GET  /diagram?width=W&height=H   the phasor diagram of the last successful Apply laid out by the monitor's rules
//                                    in an area of W x H pixels (100 to 4000 each; 640 x 520 when not given)
//                                    (DiagramToJson)
//   GET  /energy                     the energy reported since the modules' Start and the history of the meter
//                                    constant, as the monitor's energy page shows them (EnergyToJson)
//   GET  /live                       a WebSocket that pushes the state and new log lines (TLiveFeed)
// Outside /api/v1, for Prometheus, under the same token rules as the interface:
//   GET  /metrics                    the bench's metrics in the Prometheus text format (MetricsText), as
//                                    text/plain; version=0.0.4
// Outside /api/v1 too, GET / and the files of the web page (FindWebFile) are served to anyone the Host and Origin
// rules let in, without the token: the page asks for it itself.
// Every answer of the interface is JSON, errors as {"error": sentence}, and a rejected request changes nothing: 400
// for a body or a parameter that is wrong, 401 without the token, 403 for a request of another web page (an Origin
// header other than the server's own address; without a token also a Host header that names another machine), 404
// for an unknown path or module, 405 for a method the path does not take (with Allow; a GET path takes HEAD too, as
// GET without the body), 409 for what the bench refuses now, 413 for a body over 64 KiB, 500 for what nobody
// foresaw; the request limits and time-outs of THttpConnection (and 501 for a method the server does not implement)
// come before these. Every answer carries Content-Security-Policy "default-src 'self'", nosniff and no-referrer.
// The control is called on the thread the server lives on (the program's main thread); the modules answer the
// master on threads of their own meanwhile.
class TControlServer : public QObject {
    Q_OBJECT

public:
    // Bodies larger than this are refused with 413 as soon as their length is declared, before a byte of them is
    // read; the other limits of a request are THttpLimits'.
    static constexpr qsizetype kLargestBody = THttpLimits::kBody;
    // An answer of the decoded exchange holds the newest rows from the one asked for, at most this many.
    static constexpr std::size_t kExchangeRowsAnswered = 500;
    // How often reads held by "wait" look for a new row.
    static constexpr int kWaitCheckMsecs = 5;

    // Numbers in network bodies are written into the cells in the form of the given locale, as its operator types
    // them; the programs pass the locale their inputs use.
    explicit TControlServer(TBenchControl& control, const QLocale& locale = QLocale(), QObject* parent = nullptr);
    ~TControlServer() override;

    // Listens on the address and port (0: any free one) and gives the port. An address other than a loopback one
    // needs a token; with a token, every request must carry "Authorization: Bearer <token>". An error says why it
    // does not listen: the address needs a token, the token is unusable, the port is taken.
    TResult<quint16> Listen(const QHostAddress& address, quint16 port, const QString& token);
    // What GET /state says of a scenario under way ("scenario"); null without one.
    void SetScenarioProgress(std::function<QJsonObject()> progress) { scenario_progress = std::move(progress); }
    // Shorter time-outs for tests; THttpTimeouts' by default.
    void SetTimeouts(THttpTimeouts timeouts) { http.SetTimeouts(timeouts); }
    bool IsListening() const { return http.IsListening(); }
    int OpenConnections() const { return http.OpenConnections(); }
    int LivePages() const;

private:
    void Handle(THttpConnection& connection, const THttpRequest& request);
    std::optional<THttpAnswer> Upgrade(THttpConnection& connection, const THttpRequest& request);
    // The answer to a request; none when it comes later (a Start that waits out a reopen answers when it is done).
    std::optional<TControlReply> Answer(const THttpRequest& request, THttpConnection& connection);
    // The refusal that the head alone decides: another page's request, a method a page file does not take, the
    // token missing or wrong, a path or method the table does not have, a query its route does not take.
    std::optional<TControlReply> RefuseHead(const THttpRequest& request) const;
    bool Authorized(const THttpRequest& request) const;
    bool TokenIsRight(const QByteArray& token) const;
    // The table of operations, and the call of the one a request names; see the list above.
    static std::span<const TRoute> Routes();
    std::optional<TControlReply> Perform(const THttpRequest& request, THttpConnection& connection);
    QJsonObject StateObject(bool fresh);
    // The handlers of the table.
    std::optional<TControlReply> State(const TRouteCall& call);
    std::optional<TControlReply> SetNetwork(const TRouteCall& call);
    std::optional<TControlReply> ArmEvent(const TRouteCall& call);
    std::optional<TControlReply> Start(const TRouteCall& call);
    std::optional<TControlReply> Stop(const TRouteCall& call);
    std::optional<TControlReply> LiveWithoutUpgrade(const TRouteCall& call);
    std::optional<TControlReply> ModuleLog(const TRouteCall& call);
    std::optional<TControlReply> ModuleExchange(const TRouteCall& call);
    std::optional<TControlReply> ModuleCounters(const TRouteCall& call);
    std::optional<TControlReply> Faults(const TRouteCall& call);
    std::optional<TControlReply> SetFaults(const TRouteCall& call);
    std::optional<TControlReply> ClearFaults(const TRouteCall& call);
    std::optional<TControlReply> Diagram(const TRouteCall& call);
    std::optional<TControlReply> Energy(const TRouteCall& call);
    std::optional<TControlReply> Metrics(const TRouteCall& call);
    TControlReply FaultsOf(int module);
    // The answer of a log or exchange read now; none while it waits for a row past "from" (AnswerWaitingReads).
    std::optional<TControlReply> ReadOrWait(const TRouteCall& call, bool exchange);
    TControlReply ReadNow(int module, std::uint64_t from, bool exchange);
    bool RowPast(int module, std::uint64_t from, bool exchange);
    void AnswerWaitingReads();
    TControlReply ChangeFaults(int module, const TFaultPlan& plan);

    TBenchControl& control;
    QLocale locale;
    QByteArray token_digest; // SHA-256 of the token; empty without a token
    std::function<QJsonObject()> scenario_progress;
    TMonitorRecord* record; // the decoded exchange, the energy and the last successful Apply, for the web page
    THttpServer http;
    std::unique_ptr<TLiveFeed> live;
    // Reads with "wait" held until a row past their "from" exists or their time runs out.
    struct TWaitingRead {
        QPointer<THttpConnection> connection;
        int module = 1;
        std::uint64_t from = 0;
        bool exchange = false;
        qint64 deadline_msecs = 0; // steady clock
    };
    std::vector<TWaitingRead> waiting_reads;
    QTimer* wait_timer = nullptr;
};
