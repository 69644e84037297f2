#pragma once

#include <utility>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "base/result.h"
#include "control/http/http_connection.h"
#include "control/http/http_request.h"

// An answer of the control interface: its status, its JSON body, and one header field more where the status calls
// for it (Allow after a wrong method, WWW-Authenticate after a missing token).
struct TControlReply {
    THttpStatus status = THttpStatus::Ok;
    QJsonObject body;
    std::pair<QByteArray, QByteArray> header;
    // An answer that is not JSON (a page, a script, the metrics text): its bytes and their media type. The JSON body
    // is not used when a media type is given.
    QByteArray content_type = {};
    QByteArray raw_body = {};
};

// The one place where a kind of error becomes an HTTP status.
THttpStatus StatusOf(TErrorKind kind);

// 200 with the body.
TControlReply Reply(QJsonObject body);
// Every refusal: the status its kind calls for and the sentence that says why, as {"error": sentence}.
TControlReply Refusal(TErrorKind kind, const QString& text);
TControlReply Refusal(const TError& error);

// What goes onto the connection: JSON, compact, unless the reply carries bytes of its own.
THttpAnswer ToAnswer(const TControlReply& reply);
