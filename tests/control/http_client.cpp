#include "tests/control/http_client.h"

#include <memory>

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "tests/support/event_pump.h"

namespace {

// A safety net for a server that never answers; the tests do not depend on how fast it is.
constexpr int kAnswerWaitMsecs = 30000;

void ReadBody(THttpReply& reply) {
    // A body that is not JSON gives a null document, hence is_object false and an empty body.
    const QJsonDocument document = QJsonDocument::fromJson(reply.raw);
    reply.is_object = document.isObject();
    reply.body = document.object();
}

} // namespace

THttpClient::THttpClient(quint16 server_port) : port(server_port) {
    manager.setProxy(QNetworkProxy::NoProxy);
}

void THttpClient::SetHeader(const QByteArray& name, const QByteArray& value) {
    fixed_headers.emplace_back(name, value);
}

THttpReply THttpClient::Send(const QByteArray& verb, const QString& path_and_query, const QByteArray& body,
                             const std::vector<std::pair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path_and_query)));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    for (const auto& [name, value] : fixed_headers) {
        request.setRawHeader(name, value);
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // A HEAD must be sent as one: as a custom verb the manager waits for the body its answer announces.
    std::unique_ptr<QNetworkReply> answer(verb == "HEAD" ? manager.head(request)
                                                         : manager.sendCustomRequest(request, verb, body));
    PumpUntil([&] { return answer->isFinished(); }, kAnswerWaitMsecs);
    THttpReply reply;
    reply.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply.content_type = answer->rawHeader("Content-Type");
    reply.allow = answer->rawHeader("Allow");
    reply.raw = answer->readAll();
    ReadBody(reply);
    return reply;
}
