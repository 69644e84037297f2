/*
 * Turns the text of a frame into labelled lines and prints them. DescribeFrameText parses the text
 * to bytes, decodes these and hands the request or reply to its describing function; a failure at
 * either step becomes a single "cannot decode" line with decoded left false. RunDecode feeds it
 * the given texts or, when there are none, the lines of the input, and folds the results into one
 * exit code. The wording of single values comes from frame_words, which the helpers here extend
 * with units and labels.
 */
#include "master/decode_command.h"

#include <string>

#include "master/frame_words.h"
#include "module/frame_decoder.h"
#include "module/frame_layout.h"

namespace {

QString YesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Pads the name to nine characters, so values start in one column after the two leading blanks.
// The conversion from UTF-8 comes first because the padding counts characters: "φU" is two of
// them, though three bytes.
QString Field(const char* name, const QString& value) {
    return QStringLiteral("  %1%2").arg(QString::fromUtf8(name).leftJustified(9), value);
}

QStringList DescribeRequest(const TDecodedRequest& request, std::size_t markers) {
    QStringList lines{QStringLiteral("request to address %1").arg(request.address)};
    lines << Field("GPS", YesNo(request.Gps())) << Field("RTC", YesNo(request.Rtc()))
          << Field("time", QStringLiteral("%1 (%2 s since 2000-01-01)")
                               .arg(DateTimeText(request.device_time))
                               .arg(request.device_seconds))
          << Field("form", request.long_form ? QStringLiteral("long (20 bytes)") : QStringLiteral("short (12 bytes)"));
    // Without marker bytes the line is left out altogether, rather than shown with a zero.
    if (markers > 0) {
        lines << Field("reply", QStringLiteral("full asked for by %1 marker byte(s) 00 ahead").arg(markers));
    }
    return lines;
}

QString DescribeEvent(const std::optional<TDecodedEvent>& event) {
    if (!event) {
        return QStringLiteral("none");
    }
    // Each arg fills the lowest-numbered place still open, so the calls must keep the order of the
    // places; the call with two texts fills %3 and %4 together.
    return QStringLiteral("request time %1 (%2 s), phase %3, %4, duration %5 periods, extremum %6 V")
        .arg(DateTimeText(event->request_time))
        .arg(event->request_seconds)
        .arg(EventPhaseText(event->phase), EventKindText(event->kind))
        .arg(event->duration_periods)
        .arg(event->extremum_volts);
}

// Readings, when there are any, win over the single angle. PhaseText joins them without units, so
// the replacement puts a degree sign after each but the last, and the appended text supplies that
// one: "90.00 or -45.00" becomes "90.00° or -45.00°" and the note.
QString NoDataOr(const std::optional<double>& degrees, const std::vector<double>& readings) {
    if (!readings.empty()) {
        return PhaseText(degrees, readings).replace(QStringLiteral(" or "), QStringLiteral("° or ")) +
               QStringLiteral("° (the field may have wrapped below 16 Hz)");
    }
    return degrees ? AngleText(degrees) + QStringLiteral("°") : QStringLiteral("no data");
}

QStringList DescribeBlock(const TDecodedBlock& block) {
    return {Field("P", FixedText(block.p_watts, 1) + QStringLiteral(" W")),
            Field("Q", FixedText(block.q_vars, 1) + QStringLiteral(" var")),
            Field("U", FixedText(block.u_volts, 0) + QStringLiteral(" V")),
            Field("I", FixedText(block.i_amperes, 4) + QStringLiteral(" A")),
            Field("F", FixedText(block.f_hertz, 2) + QStringLiteral(" Hz")),
            Field("period",
                  QStringLiteral("%1 ticks (%2 Hz)").arg(block.period_ticks).arg(FixedText(block.period_hertz, 3))),
            Field("pulses", QStringLiteral("active %1, reactive %2")
                                .arg(SignedText(block.active_pulses), SignedText(block.reactive_pulses))),
            Field("φU", NoDataOr(block.voltage_degrees, block.voltage_readings)),
            Field("φI", NoDataOr(block.current_degrees, block.current_readings)),
            Field("cos φ", block.PowerFactor() ? PowerFactorText(block.PowerFactor()) : QStringLiteral("no data")),
            Field("event", DescribeEvent(block.event))};
}

QStringList DescribeReply(const TDecodedReply& reply) {
    // The presence of a block is what tells a full reply from a short one; it must be checked
    // before the block is dereferenced below.
    if (!reply.block) {
        return {QStringLiteral("reply from address %1: short").arg(reply.address)};
    }
    return QStringList{QStringLiteral("reply from address %1: full").arg(reply.address)} + DescribeBlock(*reply.block);
}

// The frame's own length from its length byte, to count the marker bytes ahead of a request.
std::size_t MarkersAhead(const ByteString& bytes, const TDecodedRequest& request) {
    const std::size_t size =
        (request.long_form ? frame::kLongRequestLength : frame::kShortRequestLength) + frame::kFrameOverLength;
    // Whatever exceeds the request's own size is counted as markers: 14 bytes with a size of 12
    // give 2. The comparison keeps the unsigned subtraction from wrapping round when there is no
    // excess.
    return bytes.size() > size ? bytes.size() - size : 0;
}

TFrameDescription Failed(const QString& text, const std::string& reason) {
    // Both texts go into one arg call, which substitutes in a single pass, so a "%2" within the
    // pasted text stays as typed.
    return {{QStringLiteral("cannot decode \"%1\": %2").arg(text.trimmed(), QString::fromStdString(reason))}, false};
}

// One line without its end; false at the end of the input. Reads no further than the line's end, so a line is
// decoded as soon as it has come through a pipe.
bool ReadLine(std::FILE* in, std::string& line) {
    line.clear();
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        // A line longer than the buffer arrives in pieces, which are joined until one ends in a
        // line feed.
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    // A last line without a line feed still counts as a line. An empty line in the middle of the
    // input has already returned true above, with the text empty, so it isn't taken for the end.
    return !line.empty();
}

bool PrintDescription(const QString& frame_text, std::FILE* out) {
    const TFrameDescription description = DescribeFrameText(frame_text);
    for (const QString& line : description.lines) {
        std::fprintf(out, "%s\n", qUtf8Printable(line));
    }
    // Flushed after each frame, so that a reader behind a pipe sees the description before the
    // next line arrives.
    std::fflush(out);
    return description.decoded;
}

} // namespace

TFrameDescription DescribeFrameText(const QString& text) {
    const auto bytes = ParseFrameText(text.toStdString());
    if (!bytes) {
        return Failed(text, bytes.error);
    }
    const auto decoded = DecodeFrame(*bytes.value);
    if (!decoded) {
        return Failed(text, decoded.error);
    }
    if (const auto* request = std::get_if<TDecodedRequest>(&*decoded.value)) {
        return {DescribeRequest(*request, MarkersAhead(*bytes.value, *request)), true};
    }
    // What is not a request must be a reply here: std::get throws for any other alternative.
    return {DescribeReply(std::get<TDecodedReply>(*decoded.value)), true};
}

int RunDecode(const QStringList& texts, std::FILE* in, std::FILE* out) {
    bool all_decoded = true;
    for (const QString& frame_text : texts) {
        // The call stands left of && so that a frame is still described after an earlier one
        // failed; the other way round, the first failure would silence the rest.
        all_decoded = PrintDescription(frame_text, out) && all_decoded;
    }
    if (texts.isEmpty()) {
        // Each line as it comes, so that a log followed through a pipe is decoded as it grows.
        std::string line;
        while (ReadLine(in, line)) {
            const QString text = QString::fromUtf8(line);
            // Blank lines are neither described nor counted as failures, so input with nothing
            // else gives 0.
            if (!text.trimmed().isEmpty()) {
                all_decoded = PrintDescription(text, out) && all_decoded;
            }
        }
    }
    return all_decoded ? 0 : 1;
}
