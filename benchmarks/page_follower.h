#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QNetworkAccessManager>
#include <QWebSocket>

#include "control/control_server.h"
#include "station/station_control.h"

// A web page following a running bench, as the page does in a browser: the control server on a free port of
// 127.0.0.1 over the bench, the live feed followed over its WebSocket, and after each state pushed the decoded
// exchange of both modules (from the next row) and the energy fetched. Lives on the thread that made it.
class TPageFollower {
public:
    TPageFollower(TBench& bench, const std::array<QString, TBench::kModules>& ports);

    std::uint64_t Pushes() const { return pushes; }
    std::uint64_t Fetches() const { return fetches; }
    bool Following() const { return socket.state() == QAbstractSocket::ConnectedState; }

private:
    void Pushed(const QString& message);
    void Fetch(const QString& path, int module);

    TStationControl control;
    TControlServer server;
    QWebSocket socket;
    QNetworkAccessManager manager;
    quint16 port = 0;
    std::array<qint64, TBench::kModules> next_row{};
    std::uint64_t pushes = 0;
    std::uint64_t fetches = 0;
};
