/*
 * Answers questions about a parsed request: the phrase for a status, a header's value, whether the
 * connection stays open or should become a WebSocket, and the token of an Authorization value.
 * Header lookups compare bytes, relying on the lower-case names that parsing stored. KeepsAlive
 * and AsksForWebSocket go through Value and so see the first field of a name only.
 */
#include "control/http/http_request.h"

const char* ReasonPhrase(THttpStatus status) {
    switch (status) {
    case THttpStatus::SwitchingProtocols:
        return "Switching Protocols";
    case THttpStatus::Ok:
        return "OK";
    case THttpStatus::BadRequest:
        return "Bad Request";
    case THttpStatus::Unauthorized:
        return "Unauthorized";
    case THttpStatus::Forbidden:
        return "Forbidden";
    case THttpStatus::NotFound:
        return "Not Found";
    case THttpStatus::MethodNotAllowed:
        return "Method Not Allowed";
    case THttpStatus::RequestTimeout:
        return "Request Timeout";
    case THttpStatus::Conflict:
        return "Conflict";
    case THttpStatus::LengthRequired:
        return "Length Required";
    case THttpStatus::PayloadTooLarge:
        return "Content Too Large";
    case THttpStatus::UriTooLong:
        return "URI Too Long";
    case THttpStatus::ExpectationFailed:
        return "Expectation Failed";
    case THttpStatus::UnprocessableEntity:
        return "Unprocessable Content";
    case THttpStatus::RequestHeaderFieldsTooLarge:
        return "Request Header Fields Too Large";
    case THttpStatus::InternalServerError:
        return "Internal Server Error";
    case THttpStatus::NotImplemented:
        return "Not Implemented";
    case THttpStatus::ServiceUnavailable:
        return "Service Unavailable";
    case THttpStatus::HttpVersionNotSupported:
        return "HTTP Version Not Supported";
    }
    // Reached only by a number outside the enumeration. Without a default case, a compiler can
    // warn of a status added without its phrase.
    return "";
}

QByteArray THttpRequest::Value(QByteArrayView name) const {
    for (const auto& [field, value] : headers) {
        if (field == name) {
            return value;
        }
    }
    return {};
}

// Tells a field sent with an empty value from a missing one; Value gives empty bytes for both.
bool THttpRequest::Has(QByteArrayView name) const {
    for (const auto& field : headers) {
        if (field.first == name) {
            return true;
        }
    }
    return false;
}

namespace {

// Whether the comma-separated list of a Connection or Upgrade field names the token.
bool ListHas(const QByteArray& list, QByteArrayView token) {
    for (const QByteArray& item : list.split(',')) {
        // Whole items are compared, so "keep-alive, Upgrade" holds "upgrade" but "closed" does not
        // hold "close". The token must be given in lower case.
        if (item.trimmed().toLower() == token) {
            return true;
        }
    }
    return false;
}

} // namespace

bool THttpRequest::KeepsAlive() const {
    return minor_version == 1 && !ListHas(Value("connection"), "close");
}

bool THttpRequest::AsksForWebSocket() const {
    return method == THttpMethod::Get && ListHas(Value("upgrade"), "websocket") &&
           ListHas(Value("connection"), "upgrade");
}

QByteArray BearerToken(const QByteArray& authorization) {
    const QByteArray scheme = QByteArrayLiteral("bearer ");
    // The scheme includes its blank and ignores case: "BEARER abc" gives "abc", while "Bearer "
    // alone has no token.
    if (authorization.size() <= scheme.size() || authorization.left(scheme.size()).toLower() != scheme) {
        return {};
    }
    return authorization.mid(scheme.size()).trimmed();
}
