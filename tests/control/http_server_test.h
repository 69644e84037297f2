#pragma once

#include <array>

#include <QHostAddress>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "station/bench.h"
#include "station/station_control.h"

// A bench without a line and its control server on a free port of 127.0.0.1, with short time-outs. One fixture for
// the raw HTTP tests (test_http_server.cpp) and the live feed's WebSocket tests (test_live_feed_client.cpp, built
// only where the Qt has Qt WebSockets), so that the tests of both files are one suite.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        server.SetTimeouts(THttpTimeouts{400, 600});
        port = server.Listen(QHostAddress::LocalHost, 0, QString()).Value();
    }

    TBench bench{TBench::TThreads::Caller};
    TStationControl control{
        bench,
        StartUpInputs("."),
        {QStringLiteral("/dev/talven-missing-port-1"), QStringLiteral("/dev/talven-missing-port-2")},
        {1, 2},
        {}};
    TControlServer server{control, QLocale::c()};
    quint16 port = 0;
};
