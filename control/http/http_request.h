#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

// The statuses the control interface answers with.
enum class THttpStatus : int {
    SwitchingProtocols = 101,
    Ok = 200,
    BadRequest = 400,
    Unauthorized = 401,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    RequestTimeout = 408,
    Conflict = 409,
    LengthRequired = 411,
    PayloadTooLarge = 413,
    UriTooLong = 414,
    ExpectationFailed = 417,
    UnprocessableEntity = 422,
    RequestHeaderFieldsTooLarge = 431,
    InternalServerError = 500,
    NotImplemented = 501,
    ServiceUnavailable = 503,
    HttpVersionNotSupported = 505,
};

const char* ReasonPhrase(THttpStatus status);

enum class THttpMethod { Get, Head, Post, Put, Delete, Other };

// One request as it arrived whole: its head checked, its body of the length the head declared.
struct THttpRequest {
    THttpMethod method = THttpMethod::Other;
    QByteArray method_name;
    QByteArray target; // as sent: an origin form ("/api/v1/state?x=1") or an absolute one
    QUrl url;          // the target as a URL; its path decoded
    QUrlQuery query;
    int minor_version = 1;                                  // HTTP/1.0 or HTTP/1.1
    std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lower case, values without outer blanks
    qsizetype content_length = 0;
    bool expects_continue = false; // "Expect: 100-continue"
    QByteArray body;

    // The value of the header field (a lower-case name); empty when it is missing. A field sent more than once
    // gives its first value: the head checks have refused the fields where that would matter.
    QByteArray Value(QByteArrayView name) const;
    bool Has(QByteArrayView name) const;
    // The connection stays open after the answer: HTTP/1.1 without "Connection: close".
    bool KeepsAlive() const;
    // "Upgrade: websocket" with "Connection: upgrade" on a GET.
    bool AsksForWebSocket() const;
};

// The token of "Authorization: Bearer <token>" (the field's value); empty when the header is missing or of another
// scheme.
QByteArray BearerToken(const QByteArray& authorization);
