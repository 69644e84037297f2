#pragma once

#include <variant>

#include <QByteArrayView>
#include <QString>

#include "control/http/http_request.h"

// How much of a request the control interface takes. Each limit is checked while the bytes arrive, so that nothing
// larger is ever held: a request line or a header line that has not ended within its limit, or a head that has not
// ended within its own, is refused at once.
struct THttpLimits {
    static constexpr qsizetype kRequestLine = qsizetype{8} * 1024;
    static constexpr qsizetype kHeaderLine = qsizetype{8} * 1024;
    static constexpr qsizetype kHead = qsizetype{32} * 1024;
    static constexpr int kHeaderFields = 100;
    static constexpr qsizetype kBody = qsizetype{64} * 1024;
};

// A request refused before it reached the interface: the status, the sentence that says why, and whether the
// connection must close after the answer (always, once the framing of the stream can no longer be trusted).
struct THttpRefusal {
    THttpStatus status = THttpStatus::BadRequest;
    QString text;
};

// Where the head of the next request ends in the bytes received so far (after any empty lines before it): the
// number of bytes up to and including the empty line, 0 while more must come, or a refusal when what has come
// already breaks a limit.
std::variant<qsizetype, THttpRefusal> FindHeadEnd(QByteArrayView received);

// The request line and header fields of a whole head (as FindHeadEnd delimited it), checked: a method of the five
// the interface knows (501 for any other), the target (a path beginning with a single "/", or an absolute URL naming
// the Host; no fragment), the version (1.0 or 1.1), each field's name and value, exactly one Host on HTTP/1.1 that is
// host[:port] and nothing more, at most one Origin and one Authorization, one Content-Length of digits (repeats
// must agree) within the body limit, no Transfer-Encoding, and an Expect of 100-continue only (ignored on HTTP/1.0).
// The body is not part of the head.
std::variant<THttpRequest, THttpRefusal> ParseHead(QByteArrayView head);
