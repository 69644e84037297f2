#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "base/result.h"

// The body of a request as a JSON object; an empty body (or one of blanks) counts as {} where the operation takes no
// fields. A BadInput error says what is wrong: not JSON (with Qt's reason and the byte), or not an object.
TResult<QJsonObject> ParseBodyObject(const QByteArray& body, bool may_be_empty);

// The body of an operation that takes no fields: empty or {}. A field is refused by its name, the sentence ending
// with `takes` ("start and stop take an empty body or {}.").
TResult<void> ParseEmptyBody(const QByteArray& body, const QString& takes);
