// Feeds the control interface's HTTP head parsing whatever a client on the lab network may send: the input is the
// bytes received on a connection so far. FindHeadEnd looks for the end of the head as the connection does; when it
// finds one, ParseHead reads the head. Checks:
// - an end lies within the bytes received and after the empty line that closes the head; the same bytes without
//   what follows the head give the same end, and one byte less gives none (and no refusal);
// - a head never ends beyond the head limit; a refusal is one of the limits' statuses, and more bytes never undo it;
// - a head that has not ended does not end within the bytes already received;
// - a request that is taken holds what the header promises: a body length within the body limit, HTTP/1.0 or 1.1,
//   a token method named as sent and a visible target, a path of a valid URL, at most the limit of header fields,
//   lower-case names and values without outer blanks or line breaks, exactly one Host on HTTP/1.1 that is host[:port]
//   and nothing more, at most one Origin and one Authorization, no Transfer-Encoding, no expectation without a body
//   or on HTTP/1.0, a method of the five the server implements, a target without a fragment that names no host in
//   its path; its request line is the head's first line;
// - what follows the head plays no part: the whole input parses as the head alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <QByteArray>
#include <QByteArrayView>

#include "control/http/http_head.h"
#include "control/http/http_request.h"
#include "fuzz/control_fuzz.h"

namespace {

constexpr const char* kTarget = "fuzz_http_head";

[[noreturn]] void Fail(const std::string& what) {
    control_fuzz::Fail(kTarget, what);
}

int StatusNumber(THttpStatus status) {
    return static_cast<int>(status);
}

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(const QByteArray& text) {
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

THttpMethod ExpectedMethod(const QByteArray& name) {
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

qsizetype LeadingEmptyLines(QByteArrayView bytes) {
    qsizetype at = 0;
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    return at;
}

// A Host taken is host[:port] and nothing more: no user, path, query, fragment or blank, and a port of digits.
void CheckHostValue(const QByteArray& host) {
    for (const char c : QByteArrayView("/?#@ \t\\")) {
        if (host.contains(c)) {
            Fail("a Host with more than host and port taken: " + host.toStdString());
        }
    }
    const qsizetype colon = host.lastIndexOf(':');
    const qsizetype bracket = host.lastIndexOf(']');
    if (colon > bracket) {
        const QByteArray port = host.mid(colon + 1);
        bool number = !port.isEmpty() && port.size() <= 5;
        for (const char c : port) {
            number = number && c >= '0' && c <= '9';
        }
        if (!number || port.toInt() > 65535) {
            Fail("a Host with a port that is no port taken: " + host.toStdString());
        }
    }
}

void CheckHeaders(const THttpRequest& request) {
    if (request.headers.size() > static_cast<std::size_t>(THttpLimits::kHeaderFields)) {
        Fail("a request with more header fields than the limit");
    }
    int hosts = 0;
    int origins = 0;
    int authorizations = 0;
    for (const auto& [name, value] : request.headers) {
        if (!IsToken(name) || name != name.toLower()) {
            Fail("a header name that is no lower-case token: " + name.toStdString());
        }
        if (!value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back()))) {
            Fail("a header value with outer blanks: " + value.toStdString());
        }
        if (value.contains('\r') || value.contains('\n') || value.contains('\0')) {
            Fail("a header value with a line break or a NUL byte");
        }
        hosts += name == "host" ? 1 : 0;
        origins += name == "origin" ? 1 : 0;
        authorizations += name == "authorization" ? 1 : 0;
        if (name == "host") {
            CheckHostValue(value);
        }
    }
    if (origins > 1 || authorizations > 1) {
        Fail("a request with two Origin or two Authorization fields taken");
    }
    if (hosts > 1 || (request.minor_version == 1 && hosts != 1)) {
        Fail("a request with " + std::to_string(hosts) + " Host fields on HTTP/1." +
             std::to_string(request.minor_version));
    }
    if (request.Has("transfer-encoding")) {
        Fail("a request with Transfer-Encoding");
    }
}

void CheckRequest(QByteArrayView head, const THttpRequest& request) {
    if (request.content_length < 0 || request.content_length > THttpLimits::kBody) {
        Fail("a body length beyond the body limit: " + std::to_string(request.content_length));
    }
    if (request.minor_version != 0 && request.minor_version != 1) {
        Fail("HTTP/1." + std::to_string(request.minor_version) + " taken");
    }
    if (!IsToken(request.method_name) || request.method != ExpectedMethod(request.method_name)) {
        Fail("the method \"" + request.method_name.toStdString() + "\" taken, or taken for another one");
    }
    if (request.target.isEmpty()) {
        Fail("an empty target taken");
    }
    for (const char c : request.target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            Fail("a target with a byte that is no visible ASCII");
        }
    }
    if (!request.url.isValid() || !request.url.path().startsWith(QLatin1Char('/'))) {
        Fail("a request whose URL is not a valid path: " + request.target.toStdString());
    }
    if (request.method == THttpMethod::Other) {
        Fail("a method the server does not implement taken: " + request.method_name.toStdString());
    }
    // The path as sent on, encoded: a "%2F" decoded is a character of the first segment, not a second slash.
    if (request.target.contains('#') || request.url.hasFragment() ||
        request.url.path(QUrl::FullyEncoded).startsWith(QLatin1String("//")) || !request.url.authority().isEmpty() ||
        request.target.startsWith("//")) {
        Fail("a target with a fragment or naming a host in its path taken: " + request.target.toStdString());
    }
    CheckHeaders(request);
    if (request.expects_continue &&
        (request.content_length == 0 || !request.Has("expect") || request.minor_version != 1)) {
        Fail("an expectation of 100-continue without a body, without Expect or on HTTP/1.0");
    }
    if (request.Has("content-length")) {
        const QByteArray first = request.Value("content-length").split(',').front().trimmed();
        if (first.toLongLong() != request.content_length) {
            Fail("a body length other than the Content-Length sent");
        }
    } else if (request.content_length != 0) {
        Fail("a body length without Content-Length");
    }
    if (!request.body.isEmpty()) {
        Fail("a body read from the head");
    }

    // The request line as the head's first line.
    const QByteArray line =
        request.method_name + ' ' + request.target + " HTTP/1." + QByteArray::number(request.minor_version);
    const QByteArrayView rest = head.sliced(LeadingEmptyLines(head));
    if (!rest.startsWith(line) ||
        (rest.size() > line.size() && rest[line.size()] != '\r' && rest[line.size()] != '\n')) {
        Fail("the request line is not the head's first line: " + line.toStdString());
    }

    // What the connection asks of a taken request.
    if (request.AsksForWebSocket() && request.method != THttpMethod::Get) {
        Fail("a WebSocket asked for by another method than GET");
    }
    if (request.KeepsAlive() && request.minor_version != 1) {
        Fail("an HTTP/1.0 connection kept alive");
    }
    const QByteArray token = BearerToken(request.Value("authorization"));
    if (!token.isEmpty() &&
        (token != token.trimmed() || !request.Value("authorization").toLower().startsWith("bearer "))) {
        Fail("a bearer token with outer blanks, or from another scheme");
    }
}

void CheckRefusal(const THttpRefusal& refusal, const char* where) {
    if (refusal.text.isEmpty()) {
        Fail(std::string(where) + ": a refusal without a sentence");
    }
    if (ReasonPhrase(refusal.status)[0] == '\0' || StatusNumber(refusal.status) < 400) {
        Fail(std::string(where) + ": a refusal with the status " + std::to_string(StatusNumber(refusal.status)));
    }
}

bool SameParse(const std::variant<THttpRequest, THttpRefusal>& a, const std::variant<THttpRequest, THttpRefusal>& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* refusal = std::get_if<THttpRefusal>(&a)) {
        const auto& other = std::get<THttpRefusal>(b);
        return refusal->status == other.status && refusal->text == other.text;
    }
    const auto& x = std::get<THttpRequest>(a);
    const auto& y = std::get<THttpRequest>(b);
    return x.method == y.method && x.method_name == y.method_name && x.target == y.target && x.url == y.url &&
           x.minor_version == y.minor_version && x.headers == y.headers && x.content_length == y.content_length &&
           x.expects_continue == y.expects_continue;
}

void CheckHead(QByteArrayView received, qsizetype end) {
    const QByteArrayView head = received.first(end);
    const auto parsed = ParseHead(head);
    if (const auto* refusal = std::get_if<THttpRefusal>(&parsed)) {
        CheckRefusal(*refusal, "ParseHead");
        const int status = StatusNumber(refusal->status);
        if (status != 400 && status != 413 && status != 417 && status != 431 && status != 501 && status != 505) {
            Fail("a head refused with the status " + std::to_string(status));
        }
    } else {
        CheckRequest(head, std::get<THttpRequest>(parsed));
    }
    if (!SameParse(parsed, ParseHead(received))) {
        Fail("the bytes after the head change what the head says");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray received = control_fuzz::Bytes(data, size);
    const auto found = FindHeadEnd(received);
    QByteArray more = received + "\r\n\r\n";

    if (const auto* refusal = std::get_if<THttpRefusal>(&found)) {
        CheckRefusal(*refusal, "FindHeadEnd");
        if (refusal->status != THttpStatus::UriTooLong && refusal->status != THttpStatus::RequestHeaderFieldsTooLarge) {
            Fail("a head refused while arriving with the status " + std::to_string(StatusNumber(refusal->status)));
        }
        const auto later = FindHeadEnd(more);
        const auto* still = std::get_if<THttpRefusal>(&later);
        if (still == nullptr || still->status != refusal->status) {
            Fail("more bytes undo a refusal of the head");
        }
        return 0;
    }

    const qsizetype end = std::get<qsizetype>(found);
    if (end == 0) {
        const auto later = FindHeadEnd(more);
        if (const auto* later_end = std::get_if<qsizetype>(&later);
            later_end != nullptr && *later_end != 0 && *later_end <= received.size()) {
            Fail("a head found only once more bytes came ends within the bytes there were");
        }
        return 0;
    }

    if (end < 0 || end > received.size()) {
        Fail("a head end beyond the bytes received: " + std::to_string(end) + " of " + std::to_string(size));
    }
    // The head's last line feed lies within the head limit.
    if (end - 1 > THttpLimits::kHead) {
        Fail("a head of " + std::to_string(end) + " bytes taken");
    }
    const QByteArrayView head = QByteArrayView(received).first(end);
    const QByteArrayView last_line = head.first(end - 1);
    if (!head.endsWith('\n') || !(last_line.endsWith('\n') || last_line.endsWith("\n\r")) ||
        LeadingEmptyLines(head) == end) {
        Fail("a head that does not end in an empty line after a request line");
    }
    const auto alone = FindHeadEnd(head);
    if (!std::holds_alternative<qsizetype>(alone) || std::get<qsizetype>(alone) != end) {
        Fail("the head alone does not end where it ended with more bytes after it");
    }
    const auto shorter = FindHeadEnd(head.first(end - 1));
    if (!std::holds_alternative<qsizetype>(shorter) || std::get<qsizetype>(shorter) != 0) {
        Fail("one byte less than the head already ends it or is refused");
    }
    CheckHead(received, end);
    return 0;
}
