/*
 * Turns each state pushed over a WebSocket into HTTP requests to a control server of its own, and
 * counts both. An exchange reply names the next row, which is kept per module and starts that
 * module's following request. Everything after the constructor runs from signals, so the owning
 * thread needs a running event loop.
 */
#include "benchmarks/page_follower.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

TPageFollower::TPageFollower(TBench& bench, const std::array<QString, TBench::kModules>& ports)
    : control(bench, bench.LastInputs(), ports, {1, 2}, {}), server(control, QLocale::c()) {
    // Port 0 lets the system pick a free one; the URLs below need the result, so listening comes
    // first.
    port = server.Listen(QHostAddress::LocalHost, 0, QString()).Value();
    manager.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&socket, &QWebSocket::connected,
                     [this] { socket.sendTextMessage(QStringLiteral("{\"token\": \"\"}")); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { Pushed(text); });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/live").arg(port)));
    request.setRawHeader("Origin", QStringLiteral("http://127.0.0.1:%1").arg(port).toLatin1());
    socket.open(request);
}

void TPageFollower::Pushed(const QString& message) {
    ++pushes;
    // Other messages count as pushes but fetch nothing.
    if (QJsonDocument::fromJson(message.toUtf8()).object().value(QStringLiteral("type")) != QLatin1String("state")) {
        return;
    }
    for (int module = 1; module <= TBench::kModules; ++module) {
        // A state arriving before the last reply asks from the same row again.
        Fetch(QStringLiteral("/api/v1/modules/%1/exchange?from=%2").arg(module).arg(next_row[module - 1]), module);
    }
    Fetch(QStringLiteral("/api/v1/energy"), 0);
}

void TPageFollower::Fetch(const QString& path, int module) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::finished, [this, reply, module] {
        ++fetches;
        // Module 0 marks the energy request, whose body is not read.
        if (module > 0) {
            const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
            // A failed or unreadable reply has no "next", so the row stays: after 40, the next
            // request asks from 40 again.
            next_row[module - 1] = body.value(QStringLiteral("next")).toInteger(next_row[module - 1]);
        }
        reply->deleteLater();
    });
}
