#include "control/control_reply.h"

#include <QJsonDocument>

// A well-formed request that the state of the bench or of the machine's ports stands against is a conflict: a
// refusal, a busy module, a port that cannot be opened.
THttpStatus StatusOf(TErrorKind kind) {
    switch (kind) {
    case TErrorKind::BadInput:
        return THttpStatus::BadRequest;
    case TErrorKind::Unauthenticated:
        return THttpStatus::Unauthorized;
    case TErrorKind::Forbidden:
        return THttpStatus::Forbidden;
    case TErrorKind::NotFound:
        return THttpStatus::NotFound;
    case TErrorKind::WrongMethod:
        return THttpStatus::MethodNotAllowed;
    case TErrorKind::Refused:
    case TErrorKind::Busy:
    case TErrorKind::Failed:
        return THttpStatus::Conflict;
    case TErrorKind::TooLarge:
        return THttpStatus::PayloadTooLarge;
    case TErrorKind::MethodFailed:
        return THttpStatus::UnprocessableEntity;
    case TErrorKind::Unexpected:
        break;
    }
    return THttpStatus::InternalServerError;
}

TControlReply Reply(QJsonObject body) {
    return TControlReply{THttpStatus::Ok, std::move(body), {}};
}

TControlReply Refusal(TErrorKind kind, const QString& text) {
    return TControlReply{StatusOf(kind), QJsonObject{{QStringLiteral("error"), text}}, {}};
}

TControlReply Refusal(const TError& error) {
    return Refusal(error.kind, QString::fromStdString(error.text));
}

THttpAnswer ToAnswer(const TControlReply& reply) {
    THttpAnswer answer{reply.status, reply.content_type, reply.raw_body, {}, false};
    if (reply.content_type.isEmpty()) {
        answer.content_type = QByteArrayLiteral("application/json");
        answer.body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    }
    if (!reply.header.first.isEmpty()) {
        answer.headers.push_back(reply.header);
    }
    return answer;
}
