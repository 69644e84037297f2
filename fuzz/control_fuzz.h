#pragma once

// What the fuzz targets of the control parsers share: the failure, the body as the server takes it, the locales a
// bench runs in, and the checks every error sentence must pass.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include "base/result.h"
#include "control/json/json_body.h"
#include "control/json/wtf8_text.h"

namespace control_fuzz {

[[noreturn]] inline void Fail(const char* target, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The input as the bytes of a body, without a copy.
inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The two locales a bench is run in: the C locale ("." as decimal separator) and the Russian one (",").
inline const QLocale& LocaleOf(std::uint8_t choice) {
    static const QLocale c = QLocale::c();
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return (choice & 1) != 0 ? russian : c;
}

// A parser's error: of kind BadInput, a sentence that is not empty, and WTF-8 that turns back into the very text it
// was made from (the control interface answers with FromWtf8 of it).
inline void CheckBadInput(const char* target, const TError& error) {
    if (error.kind != TErrorKind::BadInput) {
        Fail(target, "an error of another kind than BadInput: " + error.text);
    }
    if (error.text.empty()) {
        Fail(target, "an error without a sentence");
    }
    if (ToWtf8(FromWtf8(error.text)) != error.text) {
        Fail(target, "an error sentence that does not turn back into itself: " + error.text);
    }
}

// The body as a JSON object, as the server reads the body of network, event and faults (no empty body there). An
// object taken so is taken as well where an empty body counts as {}, and the same.
inline TResult<QJsonObject> BodyObject(const char* target, const QByteArray& body) {
    TResult<QJsonObject> object = ParseBodyObject(body, false);
    const TResult<QJsonObject> lenient = ParseBodyObject(body, true);
    if (object) {
        if (!lenient || lenient.Value() != object.Value()) {
            Fail(target, "a body taken as an object is not taken the same where it may be empty");
        }
    } else {
        CheckBadInput(target, object.Error());
    }
    return object;
}

} // namespace control_fuzz
