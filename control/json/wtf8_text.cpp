/*
 * Converts between UTF-16 text and bytes that are UTF-8 except for unpaired surrogate halves, each
 * written as three bytes of its own. Both directions copy the runs between such halves through
 * Qt's converters and handle the halves by hand.
 */
#include "control/json/wtf8_text.h"

namespace {

constexpr unsigned char kSurrogateLead = 0xED; // the first byte of every surrogate half's three bytes

// The three-byte UTF-8 pattern applied to the half's code: D83D becomes ED A0 BD.
void AppendHalf(std::string& bytes, char16_t half) {
    bytes += static_cast<char>(0xE0 | (half >> 12));
    bytes += static_cast<char>(0x80 | ((half >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (half & 0x3F));
}

bool IsPair(const QString& text, qsizetype at) {
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
}

// A surrogate half's three bytes at `at`; valid UTF-8 never holds them (after ED it has 80..9F only).
bool IsHalf(const std::string& bytes, std::size_t at) {
    if (at + 2 >= bytes.size() || static_cast<unsigned char>(bytes[at]) != kSurrogateLead) {
        return false;
    }
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    const auto third = static_cast<unsigned char>(bytes[at + 2]);
    return second >= 0xA0 && second <= 0xBF && (third & 0xC0) == 0x80;
}

} // namespace

std::string ToWtf8(const QString& text) {
    std::string bytes;
    qsizetype from = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (IsPair(text, at)) {
            // Steps over the low half, so that the pair stays in the run and becomes one four-byte
            // character.
            ++at;
        } else if (text[at].isSurrogate()) {
            // The run holds no lone half, which Qt's conversion would replace.
            bytes += text.mid(from, at - from).toStdString();
            AppendHalf(bytes, text[at].unicode());
            from = at + 1;
        }
    }
    return bytes + text.mid(from).toStdString();
}

QString FromWtf8(const std::string& bytes) {
    QString text;
    std::size_t from = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (!IsHalf(bytes, at)) {
            continue;
        }
        text += QString::fromUtf8(bytes.data() + from, static_cast<qsizetype>(at - from));
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        const auto third = static_cast<unsigned char>(bytes[at + 2]);
        // ED A0 BD gives D000 | 800 | 3D, which is D83D again.
        text += QChar(static_cast<char16_t>(0xD000 | ((second & 0x3F) << 6) | (third & 0x3F)));
        at += 2;
        from = at + 1;
    }
    return text + QString::fromUtf8(bytes.data() + from, static_cast<qsizetype>(bytes.size() - from));
}
