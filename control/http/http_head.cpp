#include "control/http/http_head.h"

#include <optional>

#include <QByteArrayList>

namespace {

THttpRefusal Refuse(THttpStatus status, const QString& text) {
    return THttpRefusal{status, text};
}

THttpRefusal Bad(const QString& text) {
    return Refuse(THttpStatus::BadRequest, text);
}

THttpRefusal HeadTooLarge() {
    return Refuse(THttpStatus::RequestHeaderFieldsTooLarge,
                  QStringLiteral("The request head is too large: a header line may be at most %1 bytes long, the "
                                 "whole head at most %2 bytes.")
                      .arg(THttpLimits::kHeaderLine)
                      .arg(THttpLimits::kHead));
}

THttpRefusal RequestLineTooLong() {
    return Refuse(THttpStatus::UriTooLong,
                  QStringLiteral("The request line is longer than %1 bytes.").arg(THttpLimits::kRequestLine));
}

// The characters of a method or a header field name (RFC 9110 "tchar").
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    return true;
}

// A field value: visible characters, blanks and tabs, and bytes above 127; no other control characters.
bool IsFieldValue(QByteArrayView text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// A target: visible ASCII only.
bool IsTarget(QByteArrayView text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

QByteArrayView Trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

THttpMethod MethodOf(QByteArrayView name) {
    if (name == "GET") {
        return THttpMethod::Get;
    }
    if (name == "HEAD") {
        return THttpMethod::Head;
    }
    if (name == "POST") {
        return THttpMethod::Post;
    }
    if (name == "PUT") {
        return THttpMethod::Put;
    }
    if (name == "DELETE") {
        return THttpMethod::Delete;
    }
    return THttpMethod::Other;
}

// The number of bytes of empty lines before a request; a client may send some after a body.
qsizetype LeadingEmptyLines(QByteArrayView received) {
    qsizetype at = 0;
    while (at < received.size() && (received[at] == '\r' || received[at] == '\n')) {
        ++at;
    }
    return at;
}

std::optional<THttpRefusal> ParseRequestLine(QByteArrayView line, THttpRequest& request) {
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
        return Bad(QStringLiteral("The request line must be \"METHOD target HTTP/1.1\" with single spaces."));
    }
    if (!IsToken(parts[0])) {
        return Bad(QStringLiteral("The method is not a valid token."));
    }
    if (!IsTarget(parts[1])) {
        return Bad(QStringLiteral("The request target holds characters a URL may not hold unencoded."));
    }
    const QByteArray& version = parts[2];
    if (version == "HTTP/1.1" || version == "HTTP/1.0") {
        request.minor_version = version.back() - '0';
    } else if (version.size() == 8 && version.startsWith("HTTP/") && version[6] == '.') {
        return Refuse(THttpStatus::HttpVersionNotSupported,
                      QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are spoken here."));
    } else {
        return Bad(QStringLiteral("The request line does not end in a protocol version such as HTTP/1.1."));
    }
    request.method_name = parts[0];
    request.method = MethodOf(parts[0]);
    request.target = parts[1];
    return std::nullopt;
}

std::optional<THttpRefusal> ParseField(QByteArrayView line, THttpRequest& request) {
    if (line.front() == ' ' || line.front() == '\t') {
        return Bad(QStringLiteral("A header line continues the one before it (line folding is not accepted)."));
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !IsToken(line.first(colon))) {
        return Bad(QStringLiteral("A header line is not \"Name: value\" (no blank may come before the colon)."));
    }
    const QByteArrayView value = Trimmed(line.sliced(colon + 1));
    if (!IsFieldValue(value)) {
        return Bad(
            QStringLiteral("The header \"%1\" holds control characters.").arg(QString::fromLatin1(line.first(colon))));
    }
    request.headers.emplace_back(line.first(colon).toByteArray().toLower(), value.toByteArray());
    return std::nullopt;
}

std::vector<QByteArray> ValuesOf(const THttpRequest& request, QByteArrayView name) {
    std::vector<QByteArray> values;
    for (const auto& [field, value] : request.headers) {
        if (field == name) {
            values.push_back(value);
        }
    }
    return values;
}

// host or host:port, with an IPv6 address in brackets; no user, path or anything else.
bool IsAuthority(const QByteArray& host) {
    if (host.isEmpty()) {
        return false;
    }
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(host) + QLatin1Char('/'), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path() == QLatin1String("/");
}

std::optional<THttpRefusal> CheckHost(THttpRequest& request) {
    const std::vector<QByteArray> hosts = ValuesOf(request, "host");
    if (hosts.size() > 1) {
        return Bad(QStringLiteral("The request carries more than one Host header."));
    }
    if (hosts.empty() && request.minor_version == 1) {
        return Bad(QStringLiteral("An HTTP/1.1 request must carry a Host header."));
    }
    if (!hosts.empty() && !IsAuthority(hosts.front())) {
        return Bad(QStringLiteral("The Host header \"%1\" is not a host name or address with an optional port.")
                       .arg(QString::fromLatin1(hosts.front())));
    }
    return std::nullopt;
}

// An origin form ("/path?query"), or an absolute form whose host is the Host header's.
std::optional<THttpRefusal> CheckTarget(THttpRequest& request) {
    QByteArray path_and_query = request.target;
    if (!request.target.startsWith('/')) {
        const QUrl absolute = QUrl::fromEncoded(request.target, QUrl::StrictMode);
        if (!absolute.isValid() || absolute.scheme() != QLatin1String("http") || absolute.host().isEmpty()) {
            return Bad(QStringLiteral("The request target must be a path such as /api/v1/state."));
        }
        const QString host = QString::fromLatin1(request.Value("host"));
        if (absolute.authority(QUrl::FullyEncoded).compare(host, Qt::CaseInsensitive) != 0) {
            return Bad(QStringLiteral("The request target names the host \"%1\", the Host header \"%2\".")
                           .arg(absolute.authority(QUrl::FullyEncoded), host));
        }
        path_and_query = absolute.path(QUrl::FullyEncoded).toLatin1();
        if (path_and_query.isEmpty()) {
            path_and_query = "/";
        }
        if (absolute.hasQuery()) {
            path_and_query += '?' + absolute.query(QUrl::FullyEncoded).toLatin1();
        }
    }
    request.url = QUrl::fromEncoded(path_and_query, QUrl::StrictMode);
    if (!request.url.isValid() || !request.url.path().startsWith(QLatin1Char('/'))) {
        return Bad(QStringLiteral("The request target is not a valid path."));
    }
    request.query = QUrlQuery(request.url);
    return std::nullopt;
}

// One length, however often it is repeated, of digits only.
std::optional<THttpRefusal> CheckLength(THttpRequest& request) {
    if (request.Has("transfer-encoding")) {
        return Refuse(THttpStatus::NotImplemented,
                      QStringLiteral("Transfer-Encoding is not accepted here: send the body with Content-Length."));
    }
    std::optional<qsizetype> length;
    for (const QByteArray& value : ValuesOf(request, "content-length")) {
        for (const QByteArray& item : value.split(',')) {
            const QByteArray digits = item.trimmed();
            bool whole = !digits.isEmpty() && digits.size() <= 18;
            for (const char c : digits) {
                whole = whole && c >= '0' && c <= '9';
            }
            const qsizetype number = whole ? digits.toLongLong() : -1;
            if (number < 0 || (length && *length != number)) {
                return Bad(QStringLiteral("The request carries an unusable or conflicting Content-Length."));
            }
            length = number;
        }
    }
    request.content_length = length.value_or(0);
    if (request.content_length > THttpLimits::kBody) {
        return Refuse(THttpStatus::PayloadTooLarge,
                      QStringLiteral("The body is larger than 64 KiB (%1 bytes).").arg(THttpLimits::kBody));
    }
    return std::nullopt;
}

std::optional<THttpRefusal> CheckExpect(THttpRequest& request) {
    const std::vector<QByteArray> expects = ValuesOf(request, "expect");
    for (const QByteArray& expect : expects) {
        if (expect.toLower() != "100-continue") {
            return Refuse(THttpStatus::ExpectationFailed,
                          QStringLiteral("Only \"Expect: 100-continue\" is understood here."));
        }
    }
    request.expects_continue = !expects.empty() && request.content_length > 0;
    return std::nullopt;
}

} // namespace

std::variant<qsizetype, THttpRefusal> FindHeadEnd(QByteArrayView received) {
    const qsizetype start = LeadingEmptyLines(received);
    qsizetype line_start = start;
    while (true) {
        const qsizetype newline = received.indexOf('\n', line_start);
        const qsizetype line_end = newline < 0 ? received.size() : newline;
        const qsizetype length = line_end - line_start;
        if (line_start == start && length > THttpLimits::kRequestLine) {
            return RequestLineTooLong();
        }
        if (line_start != start && length > THttpLimits::kHeaderLine) {
            return HeadTooLarge();
        }
        if (line_end > THttpLimits::kHead) {
            return HeadTooLarge();
        }
        if (newline < 0) {
            return qsizetype{0};
        }
        const bool empty = length == 0 || (length == 1 && received[line_start] == '\r');
        if (empty && line_start != start) {
            return newline + 1;
        }
        line_start = newline + 1;
    }
}

std::variant<THttpRequest, THttpRefusal> ParseHead(QByteArrayView head) {
    head = head.sliced(LeadingEmptyLines(head));
    THttpRequest request;
    bool first = true;
    int fields = 0;
    for (QByteArrayView rest = head; !rest.isEmpty();) {
        const qsizetype newline = rest.indexOf('\n');
        QByteArrayView line = newline < 0 ? rest : rest.first(newline);
        rest = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            break;
        }
        if (line.contains('\r') || line.contains('\0')) {
            return Bad(QStringLiteral("A line of the request head holds a bare carriage return or a NUL byte."));
        }
        std::optional<THttpRefusal> refusal;
        if (first) {
            refusal = ParseRequestLine(line, request);
            first = false;
        } else if (++fields > THttpLimits::kHeaderFields) {
            refusal = Refuse(
                THttpStatus::RequestHeaderFieldsTooLarge,
                QStringLiteral("The request carries more than %1 header fields.").arg(THttpLimits::kHeaderFields));
        } else {
            refusal = ParseField(line, request);
        }
        if (refusal) {
            return *refusal;
        }
    }
    if (first) {
        return Bad(QStringLiteral("The request has no request line."));
    }
    for (const auto check : {CheckHost, CheckTarget, CheckLength, CheckExpect}) {
        if (std::optional<THttpRefusal> refusal = check(request)) {
            return *refusal;
        }
    }
    return request;
}
