/*
 * Finds where a request head ends in the bytes received and turns a whole head into a checked
 * THttpRequest or a refusal with its status. FindHeadEnd measures what has come and says how many
 * bytes belong to the head; ParseHead takes those bytes, fills the request through
 * ParseRequestLine and ParseField, then runs the checks over it. Each step returns an empty
 * optional to let parsing go on, and the first refusal ends it. Nothing is kept between calls, but
 * some checks build on earlier ones, so their order matters.
 */
#include "control/http/http_head.h"

#include <algorithm>
#include <optional>

#include <QByteArrayList>
#include <QUrl>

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
    // The view over the literal leaves out its closing NUL, so a NUL byte is no token character.
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text) {
    // The loop below would pass an empty text, so it is refused first.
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
        // Where char is signed, a byte above 127 is negative and would fall below 0x20; the cast
        // keeps such bytes allowed.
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

// Narrows the view without copying, so the result still points into the caller's bytes. Only
// blanks and tabs go: other control characters at the ends stay for the caller's check to find.
QByteArrayView Trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

// The comparison minds case: "get" becomes Other, which CheckMethod later refuses.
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
    // Single CR and LF bytes are counted, not pairs. FindHeadEnd and ParseHead both skip by this
    // count, so they agree on where the request line begins.
    qsizetype at = 0;
    while (at < received.size() && (received[at] == '\r' || received[at] == '\n')) {
        ++at;
    }
    return at;
}

std::optional<THttpRefusal> ParseRequestLine(QByteArrayView line, THttpRequest& request) {
    // The split keeps empty parts, so a doubled blank shows in the count: "GET  /x HTTP/1.1" gives
    // four parts and is refused.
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
    // An unknown method is not refused here but kept as Other with its name, which CheckMethod
    // puts into its answer once the rest of the head has passed.
    request.method = MethodOf(parts[0]);
    request.target = parts[1];
    return std::nullopt;
}

std::optional<THttpRefusal> ParseField(QByteArrayView line, THttpRequest& request) {
    // front() needs a line that is not empty; ParseHead ends its loop at an empty line before it
    // gets here.
    if (line.front() == ' ' || line.front() == '\t') {
        return Bad(QStringLiteral("A header line continues the one before it (line folding is not accepted)."));
    }
    const qsizetype colon = line.indexOf(':');
    // Covers a missing colon (-1) and an empty name (0) before first(colon) is taken. A blank
    // before the colon fails as no token character.
    if (colon <= 0 || !IsToken(line.first(colon))) {
        return Bad(QStringLiteral("A header line is not \"Name: value\" (no blank may come before the colon)."));
    }
    // Only the first colon divides: "Host: localhost:8080" gives the value "localhost:8080". An
    // empty value is accepted.
    const QByteArrayView value = Trimmed(line.sliced(colon + 1));
    if (!IsFieldValue(value)) {
        return Bad(
            QStringLiteral("The header \"%1\" holds control characters.").arg(QString::fromLatin1(line.first(colon))));
    }
    // Names are put in lower case here because the lookups compare them byte for byte. Both parts
    // are copied, so the request does not depend on the head's buffer.
    request.headers.emplace_back(line.first(colon).toByteArray().toLower(), value.toByteArray());
    return std::nullopt;
}

// Gives the values of every field of that name in the order they arrived, where
// THttpRequest::Value stops at the first; the checks use it to see repeats.
std::vector<QByteArray> ValuesOf(const THttpRequest& request, QByteArrayView name) {
    std::vector<QByteArray> values;
    for (const auto& [field, value] : request.headers) {
        if (field == name) {
            values.push_back(value);
        }
    }
    return values;
}

// Stricter than Qt's number parsing, which also takes a sign and outer blanks; empty text does not
// count as digits.
bool IsDigits(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A host name or IPv4 address: letters, digits, '-', '.', '_' and '~' (the characters of a name that need no
// encoding), at least one.
bool IsHostName(QByteArrayView name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    });
}

// Exactly host or host:port, the host a name, an IPv4 address or an IPv6 address in brackets, the port 1 to 5
// digits up to 65535; nothing before or after it (no user, path, query or fragment, no blank).
bool IsAuthority(QByteArrayView authority) {
    // Stays empty when no port is given. Both branches refuse a colon with nothing after it, so an
    // empty port at the end can only mean that there was none.
    QByteArrayView port;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0) {
            return false;
        }
        // Hex digits, colons and the dots of an IPv4 tail, as a URL's parser takes them for an IPv6 address.
        const QByteArrayView literal = authority.sliced(1, close - 1);
        const bool address_characters = std::all_of(literal.begin(), literal.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        });
        // The characters alone would let "[1:2]" through, which is no whole IPv6 address; the URL
        // parser judges the structure.
        const QUrl url(QStringLiteral("http://[%1]/").arg(QString::fromLatin1(literal)), QUrl::StrictMode);
        if (literal.isEmpty() || !address_characters || !url.isValid() || url.host().isEmpty()) {
            return false;
        }
        const QByteArrayView rest = authority.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':')) {
            return false;
        }
        port = rest.isEmpty() ? QByteArrayView() : rest.sliced(1);
        if (!rest.isEmpty() && port.isEmpty()) {
            return false;
        }
    } else {
        // Without brackets the host ends at the first colon, so a bare "::1" has an empty host and
        // is refused.
        const qsizetype colon = authority.indexOf(':');
        if (!IsHostName(colon < 0 ? authority : authority.first(colon))) {
            return false;
        }
        if (colon >= 0) {
            port = authority.sliced(colon + 1);
            if (port.isEmpty()) {
                return false;
            }
        }
    }
    // The length is tested before the conversion: toInt gives 0 for a number too large for it,
    // which would pass as a port within the range.
    return port.isEmpty() || (IsDigits(port) && port.size() <= 5 && port.toInt() <= 65535);
}

// Fields that a request carries at most once: a second Host could name another machine than the first, a second
// Origin another page, and only the first would be read.
std::optional<THttpRefusal> CheckSingleFields(THttpRequest& request) {
    for (const char* name : {"host", "origin", "authorization"}) {
        if (ValuesOf(request, name).size() > 1) {
            QString field = QString::fromLatin1(name);
            field[0] = field[0].toUpper();
            return Bad(QStringLiteral("The request carries more than one %1 header.").arg(field));
        }
    }
    return std::nullopt;
}

std::optional<THttpRefusal> CheckHost(THttpRequest& request) {
    const std::vector<QByteArray> hosts = ValuesOf(request, "host");
    // Only HTTP/1.1 demands the field; an HTTP/1.0 request may come without one. CheckSingleFields
    // has run before, so the front value is the only one.
    if (hosts.empty() && request.minor_version == 1) {
        return Bad(QStringLiteral("An HTTP/1.1 request must carry a Host header."));
    }
    if (!hosts.empty() && !IsAuthority(hosts.front())) {
        return Bad(QStringLiteral("The Host header \"%1\" is not a host name or address with an optional port and "
                                  "nothing after it.")
                       .arg(QString::fromLatin1(hosts.front())));
    }
    return std::nullopt;
}

// An origin form ("/path?query", a single "/" first: "//name/..." would read as another host), or an absolute form
// whose host is the Host header's; no fragment, which a client keeps to itself.
std::optional<THttpRefusal> CheckTarget(THttpRequest& request) {
    if (request.target.contains('#')) {
        return Bad(QStringLiteral("The request target holds a fragment (\"#...\"), which a client does not send."));
    }
    QByteArray path_and_query = request.target;
    if (!request.target.startsWith('/')) {
        const QUrl absolute = QUrl::fromEncoded(request.target, QUrl::StrictMode);
        if (!absolute.isValid() || absolute.scheme() != QLatin1String("http") || absolute.host().isEmpty()) {
            return Bad(QStringLiteral("The request target must be a path such as /api/v1/state."));
        }
        // Empty when an HTTP/1.0 request has no Host field; an absolute target is then refused, as
        // its own authority is never empty.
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
    if (path_and_query.startsWith("//")) {
        return Bad(QStringLiteral("The request target must begin with a single \"/\": \"//\" would name a host."));
    }
    request.url = QUrl::fromEncoded(path_and_query, QUrl::StrictMode);
    if (!request.url.isValid() || !request.url.path().startsWith(QLatin1Char('/')) || request.url.hasFragment() ||
        !request.url.authority().isEmpty()) {
        return Bad(QStringLiteral("The request target is not a valid path."));
    }
    request.query = QUrlQuery(request.url);
    return std::nullopt;
}

// One length, however often it is repeated, of digits only.
std::optional<THttpRefusal> CheckLength(THttpRequest& request) {
    // The field's presence is enough, even with an empty value or beside a Content-Length, so that
    // only Content-Length can set the body's length.
    if (request.Has("transfer-encoding")) {
        return Refuse(THttpStatus::NotImplemented,
                      QStringLiteral("Transfer-Encoding is not accepted here: send the body with Content-Length."));
    }
    // An empty optional means that no length was seen yet, which 0 could not express: "0, 5" must
    // conflict, while "5, 5" gives 5.
    std::optional<qsizetype> length;
    for (const QByteArray& value : ValuesOf(request, "content-length")) {
        for (const QByteArray& item : value.split(',')) {
            // A list's items may stand between blanks; each is digits only, no sign.
            const QByteArrayView digits = Trimmed(item);
            // At most 18 digits fit toLongLong without overflow. -1 marks an unusable item, among
            // them the empty one that "5," leaves after its comma.
            const qsizetype number = IsDigits(digits) && digits.size() <= 18 ? digits.toLongLong() : -1;
            if (number < 0 || (length && *length != number)) {
                return Bad(QStringLiteral("The request carries an unusable or conflicting Content-Length."));
            }
            length = number;
        }
    }
    // A request without the field has no body. The limit itself is allowed: 65536 passes, 65537 is
    // refused.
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
        // The whole value is compared without regard to case, and on HTTP/1.0 too: only the flag
        // below depends on the version.
        if (expect.toLower() != "100-continue") {
            return Refuse(THttpStatus::ExpectationFailed,
                          QStringLiteral("Only \"Expect: 100-continue\" is understood here."));
        }
    }
    // HTTP/1.0 knows no interim answer: its expectation is ignored.
    request.expects_continue = !expects.empty() && request.content_length > 0 && request.minor_version == 1;
    return std::nullopt;
}

// A method this server does not know is not implemented (501), whatever the path; a known one that a path does not
// take is the interface's 405.
std::optional<THttpRefusal> CheckMethod(THttpRequest& request) {
    if (request.method != THttpMethod::Other) {
        return std::nullopt;
    }
    return Refuse(THttpStatus::NotImplemented,
                  QStringLiteral("The method \"%1\" is not implemented here; the control interface takes GET, HEAD, "
                                 "POST, PUT and DELETE.")
                      .arg(QString::fromLatin1(request.method_name)));
}

} // namespace

std::variant<qsizetype, THttpRefusal> FindHeadEnd(QByteArrayView received) {
    const qsizetype start = LeadingEmptyLines(received);
    qsizetype line_start = start;
    while (true) {
        const qsizetype newline = received.indexOf('\n', line_start);
        // A line still without its newline is measured up to the last byte received. The limits
        // are tested before the return for more bytes; otherwise an endless line would be waited
        // for without bound.
        const qsizetype line_end = newline < 0 ? received.size() : newline;
        const qsizetype length = line_end - line_start;
        if (line_start == start && length > THttpLimits::kRequestLine) {
            return RequestLineTooLong();
        }
        if (line_start != start && length > THttpLimits::kHeaderLine) {
            return HeadTooLarge();
        }
        // line_end counts from the start of the received bytes, so empty lines before the request
        // use up part of this limit.
        if (line_end > THttpLimits::kHead) {
            return HeadTooLarge();
        }
        if (newline < 0) {
            // 0 cannot be mistaken for an end, which is at least 1.
            return qsizetype{0};
        }
        const bool empty = length == 0 || (length == 1 && received[line_start] == '\r');
        if (empty && line_start != start) {
            // Counted from the start of the received bytes, leading empty lines included: "GET /
            // HTTP/1.1\r\n\r\n" has its last newline at 17 and gives 18.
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
        // Only one carriage return is taken off, so a line may end in LF alone, while a second one
        // stays and is refused below.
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
            // The count was raised before the comparison: the hundredth field is still parsed, the
            // next one is refused unread.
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
    // CheckHost relies on a single Host, CheckTarget compares with the Host just checked, and
    // CheckExpect reads the length that CheckLength stored. CheckMethod comes last, so a malformed
    // request gets its 400 even when its method is unknown. The list needs one common function
    // type, so every check takes a mutable reference.
    for (const auto check : {CheckSingleFields, CheckHost, CheckTarget, CheckLength, CheckExpect, CheckMethod}) {
        if (std::optional<THttpRefusal> refusal = check(request)) {
            return *refusal;
        }
    }
    return request;
}
