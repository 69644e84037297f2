/*
 * Turns the raw bytes of a request body into a JSON object, or into a BadInput error that says
 * what is wrong. ParseEmptyBody goes through ParseBodyObject, so both word a syntax error alike.
 */
#include "control/json/json_body.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "control/json/wtf8_text.h"

TResult<QJsonObject> ParseBodyObject(const QByteArray& body, bool may_be_empty) {
    if (may_be_empty && body.trimmed().isEmpty()) {
        return QJsonObject();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return MakeError(TErrorKind::BadInput, ToWtf8(QStringLiteral("The body is not valid JSON: %1 at byte %2.")
                                                          .arg(error.errorString())
                                                          .arg(error.offset)));
    }
    // Valid JSON may still be an array such as [1], and object() would quietly turn that into an
    // empty object.
    if (!document.isObject()) {
        return MakeError(TErrorKind::BadInput, "The body must be a JSON object.");
    }
    return document.object();
}

TResult<void> ParseEmptyBody(const QByteArray& body, const QString& takes) {
    TResult<QJsonObject> object = ParseBodyObject(body, true);
    if (!object) {
        return object.Error();
    }
    // Keys are kept sorted, so {"b": 1, "a": 2} is refused for "a".
    if (!object.Value().isEmpty()) {
        return MakeError(
            TErrorKind::BadInput,
            ToWtf8(QStringLiteral("The field \"%1\" is not known here; %2").arg(object.Value().begin().key(), takes)));
    }
    return {};
}
