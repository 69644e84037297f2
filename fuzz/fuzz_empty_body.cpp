// Feeds the body of POST /api/v1/start and /stop and of DELETE /api/v1/modules/{n}/faults, which take no field, as
// a client on the lab network may send it: ParseEmptyBody with the sentence of the operation the input's first byte
// chooses (its lowest bit: start and stop, or DELETE); the rest of the input is the body. Checks:
// - a body is taken exactly when it is empty, of blanks only, or the empty object;
// - an error is a BadInput sentence, WTF-8 that turns back into itself: for a JSON object with a field, the field
//   named first, ending with what the operation takes; otherwise the very error of reading the body as an object;
// - a body read as an object where it may not be empty is read the same where it may.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QJsonObject>
#include <QString>

#include "control/json/json_body.h"
#include "control/json/wtf8_text.h"
#include "fuzz/control_fuzz.h"

namespace {

constexpr const char* kTarget = "fuzz_empty_body";

[[noreturn]] void Fail(const std::string& what) {
    control_fuzz::Fail(kTarget, what);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QString takes = (data[0] & 1) != 0 ? QStringLiteral("DELETE takes an empty body or {}.")
                                             : QStringLiteral("start and stop take an empty body or {}.");
    const QByteArray body = control_fuzz::Bytes(data + 1, size - 1);
    static_cast<void>(control_fuzz::BodyObject(kTarget, body));

    const TResult<void> empty = ParseEmptyBody(body, takes);
    const TResult<QJsonObject> object = ParseBodyObject(body, true);
    const bool expected = object && object.Value().isEmpty();
    if (empty.Ok() != expected) {
        Fail(expected ? "an empty body or {} refused" : "a body with a field or no JSON object taken");
    }
    if (empty) {
        return 0;
    }
    control_fuzz::CheckBadInput(kTarget, empty.Error());
    if (!object) {
        if (!(empty.Error() == object.Error())) {
            Fail("a body that is no object refused with another sentence: " + empty.Error().text);
        }
        return 0;
    }
    const std::string field = "The field \"" + ToWtf8(object.Value().begin().key()) + "\" is not known here; ";
    if (empty.Error().text.rfind(field, 0) != 0 || !EndsWith(empty.Error().text, ToWtf8(takes))) {
        Fail("a field refused without its name or what the operation takes: " + empty.Error().text);
    }
    return 0;
}
