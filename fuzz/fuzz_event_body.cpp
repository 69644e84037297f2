// Feeds the body of POST /api/v1/event as a client on the lab network may send it: ParseBodyObject, then
// ParseEventRequest. Checks:
// - an error is a BadInput sentence about a field ("The field ..."), WTF-8 that turns back into itself;
// - an event taken has the kind and phase named, and a duration and an extremum as digit texts of their edits: the
//   text sent, or the whole number sent (duration 1 to 65535, extremum 0 to 65535) written in decimal, which the
//   event button's rule then lets through;
// - its record for the wire carries the kind's and the phase's bits and the numbers' low 16 bits, and the answer
//   that names it as a replaced event names the same kind and phase.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QJsonObject>
#include <QJsonValue>

#include "control/json/control_json.h"
#include "fuzz/control_fuzz.h"
#include "module/event_kind.h"
#include "module/event_record.h"

namespace {

constexpr const char* kTarget = "fuzz_event_body";

[[noreturn]] void Fail(const std::string& what) {
    control_fuzz::Fail(kTarget, what);
}

bool IsDigits(const std::string& text) {
    if (text.size() > 5) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The text of a number field, checked against what was sent.
void CheckNumber(const QJsonObject& body, const char* field, const std::string& text, int least) {
    const QJsonValue sent = body.value(QLatin1String(field));
    if (!IsDigits(text)) {
        Fail(std::string(field) + " taken as \"" + text + "\", no text of at most 5 digits");
    }
    if (sent.isString()) {
        if (text != sent.toString().toStdString()) {
            Fail(std::string(field) + " taken as \"" + text + "\", another text than the one sent");
        }
        return;
    }
    const double number = sent.toDouble();
    if (!sent.isDouble() || number < least || number > 65535 || text != std::to_string(static_cast<int>(number)) ||
        static_cast<double>(static_cast<int>(number)) != number) {
        Fail(std::string(field) + " taken as \"" + text + "\" from a number out of its range");
    }
}

int Number(const std::string& text) {
    return text.empty() ? 0 : std::stoi(text);
}

void CheckRecord(const TEventRequest& event) {
    const int duration = Number(event.duration);
    const int extremum = Number(event.extremum);
    const ByteString record = MakeEventRecord(event.phase, event.kind, duration, extremum);
    if (record.size() != 6) {
        Fail("an event record of " + std::to_string(record.size()) + " bytes");
    }
    const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(record[k])); };
    const unsigned word = at(0) | at(1) << 8;
    const unsigned expected_word = (1u << static_cast<int>(event.phase)) | (1u << (3 + static_cast<int>(event.kind)));
    if (word != expected_word || (at(2) | at(3) << 8) != (static_cast<unsigned>(duration) & 0xFFFF) ||
        (at(4) | at(5) << 8) != (static_cast<unsigned>(extremum) & 0xFFFF)) {
        Fail("an event record that does not carry the event");
    }

    TDecodedEvent decoded;
    decoded.word = static_cast<std::uint16_t>(word);
    decoded.kind = event.kind;
    decoded.phase = event.phase;
    decoded.duration_periods = static_cast<std::uint16_t>(duration);
    decoded.extremum_volts = static_cast<std::uint16_t>(extremum);
    const QJsonObject answer = ArmedEventToJson(TArmedEvent{decoded});
    const QJsonObject replaced = answer.value(QStringLiteral("replaced")).toObject();
    const std::string_view word_name = EventKindNames(event.kind).word;
    if (replaced.value(QStringLiteral("kind")).toString().toStdString() != word_name ||
        replaced.value(QStringLiteral("phase")).toString() !=
            (event.phase == TEventPhase::AB ? QStringLiteral("AB") : QStringLiteral("BC"))) {
        Fail("the answer names another event than the one replaced");
    }
}

void CheckEvent(const QJsonObject& body, const TEventRequest& event) {
    if (body.value(QStringLiteral("kind")).toString().toStdString() != EventKindNames(event.kind).word) {
        Fail("an event of another kind than the one named");
    }
    const QString phase = body.value(QStringLiteral("phase")).toString();
    if ((event.phase == TEventPhase::AB) != (phase == QLatin1String("AB")) ||
        (event.phase == TEventPhase::BC) != (phase == QLatin1String("BC"))) {
        Fail("an event on another phase than the one named");
    }
    CheckNumber(body, "duration", event.duration, 1);
    CheckNumber(body, "extremum", event.extremum, 0);
    if (body.value(QStringLiteral("duration")).isDouble() && body.value(QStringLiteral("extremum")).isDouble() &&
        !EventButtonEnabled(true, event.duration, event.extremum)) {
        Fail("an event of whole numbers in range that the event button's rule refuses");
    }
    if (EventButtonEnabled(false, event.duration, event.extremum)) {
        Fail("the event button's rule lets an event through while the modules are stopped");
    }
    CheckRecord(event);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TResult<QJsonObject> object = control_fuzz::BodyObject(kTarget, control_fuzz::Bytes(data, size));
    if (!object) {
        return 0;
    }
    const TResult<TEventRequest> event = ParseEventRequest(object.Value());
    if (!event) {
        control_fuzz::CheckBadInput(kTarget, event.Error());
        if (event.Error().text.rfind("The field \"", 0) != 0) {
            Fail("an error that names no field: " + event.Error().text);
        }
        return 0;
    }
    CheckEvent(object.Value(), event.Value());
    return 0;
}
