#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

// One answer of the control server as a client sees it.
struct THttpReply {
    int status = 0; // 0 when no answer came
    QByteArray content_type;
    QByteArray allow;
    QByteArray raw;
    QJsonObject body; // the body when it is a JSON object
    bool is_object = false;

    QString Error() const { return body.value(QStringLiteral("error")).toString(); }
};

// A real HTTP client on 127.0.0.1 (QNetworkAccessManager, no proxy, HTTP/1.1) that waits for each answer by
// running the Qt event loop, so that a server on the same thread answers meanwhile.
class THttpClient {
public:
    explicit THttpClient(quint16 port);

    // A header field sent with every request from now on.
    void SetHeader(const QByteArray& name, const QByteArray& value);

    THttpReply Get(const QString& path_and_query) { return Send("GET", path_and_query); }
    THttpReply Post(const QString& path, const QByteArray& body = {}) { return Send("POST", path, body); }
    THttpReply Send(const QByteArray& verb, const QString& path_and_query, const QByteArray& body = {},
                    const std::vector<std::pair<QByteArray, QByteArray>>& headers = {});

private:
    QNetworkAccessManager manager;
    quint16 port;
    std::vector<std::pair<QByteArray, QByteArray>> fixed_headers;
};
