#include "module/exchange_text.h"

#include "base/time_text.h"
#include "module/codec.h"

namespace {

// "(hh:nn:ss.zzz) " with the given time separator in place of the colons, with room for extra characters after it.
std::string LineStart(TDateTime time, std::string_view separator, std::size_t extra) {
    std::string line;
    line.reserve(16 + 2 * separator.size() + extra);
    line.push_back('(');
    AppendTimeOfDay(line, DecodeDateTime(time), separator);
    line += ") ";
    return line;
}

// The caption and the bytes as BinToHex writes them ("0A FF 00"), written straight into the line: a line is made
// for every chunk and every reply.
std::string LineOfBytes(TDateTime time, std::string_view separator, std::string_view caption, const ByteString& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Two digits and a space for each byte, less the last space: 3 bytes take 8 characters. There
    // must be at least one byte, or the subtraction wraps round to a huge size; ExchangeLogLine
    // keeps empty events away from here.
    const std::size_t hex_size = bytes.size() * 3 - 1;
    std::string line = LineStart(time, separator, caption.size() + hex_size);
    line += caption;
    const std::size_t start = line.size();
    // Filled with spaces, so the loop writes only the digits and steps over the gaps.
    line.resize(start + hex_size, ' ');
    char* out = line.data() + start;
    for (const char c : bytes) {
        // Where char is signed, a byte above 7F would be negative and its shift would give an
        // index below zero.
        const auto byte = static_cast<unsigned char>(c);
        out[0] = kDigits[byte >> 4];
        out[1] = kDigits[byte & 0x0Fu];
        out += 3;
    }
    return line;
}

std::string_view Caption(TExchangeKind kind) {
    switch (kind) {
    case TExchangeKind::Receive:
        return "Receive: ";
    case TExchangeKind::Send:
        return "Send: ";
    case TExchangeKind::Break:
        return "break";
    case TExchangeKind::Timeout:
        return "Timeout";
    case TExchangeKind::Fault:
        return "Неисправность: ";
    case TExchangeKind::EventDropped:
        return "Событие снято: ";
    }
    return "";
}

bool CarriesBytes(TExchangeKind kind) {
    return kind == TExchangeKind::Receive || kind == TExchangeKind::Send;
}

} // namespace

std::string ExchangeText(const TExchangeEvent& event) {
    const std::string_view caption = Caption(event.kind);
    if (event.kind == TExchangeKind::Fault) {
        return std::string(caption) + FaultText(event.fault);
    }
    if (event.kind == TExchangeKind::EventDropped) {
        return std::string(caption) + EventDropText(event.dropped);
    }
    if (!CarriesBytes(event.kind) || event.bytes.empty()) {
        return std::string(caption.substr(0, caption.find_last_not_of(' ') + 1));
    }
    return std::string(caption) + BinToHex(event.bytes);
}

std::string ExchangeLogLine(const TExchangeEvent& event, std::string_view time_separator) {
    if (!CarriesBytes(event.kind) || event.bytes.empty()) {
        return LogLine(event.time, time_separator, ExchangeText(event));
    }
    return LineOfBytes(event.time, time_separator, Caption(event.kind), event.bytes);
}

std::string LogLine(TDateTime time, std::string_view time_separator, std::string_view text) {
    // Without the cast, UTF-8 bytes above 7F could be negative and Cyrillic letters at the ends
    // would be cut as blanks.
    auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_blank(text[first])) {
        ++first;
    }
    // Stops at first, so a text of blanks alone leaves an empty range and the line holds just the
    // time.
    while (last > first && is_blank(text[last - 1])) {
        --last;
    }
    std::string line = LineStart(time, time_separator, last - first);
    line.append(text.substr(first, last - first));
    return line;
}

std::string StatusBitText(bool set) {
    return set ? "да" : "нет";
}

std::string FaultText(const TFaultNote& note) {
    const std::string value = std::to_string(note.value);
    switch (note.kind) {
    case TFaultKind::Silent:
        return "модуль молчит, до конца молчания " + value + " мс";
    case TFaultKind::Restart:
        return "перезапуск модуля, импульсы, событие и буфер сброшены";
    case TFaultKind::Deaf:
        return "запрос не услышан";
    case TFaultKind::Drop:
        return "ответ потерян";
    case TFaultKind::Address:
        return "адрес искажён";
    case TFaultKind::Function:
        return "код функции искажён";
    case TFaultKind::Crc:
        return "CRC искажена";
    case TFaultKind::Truncate:
        return "ответ обрезан до " + value + " байт";
    case TFaultKind::Noise:
        return std::string(note.before ? "шум перед ответом, " : "шум после ответа, ") + value + " байт";
    case TFaultKind::Split:
        return "ответ разделён на две части через " + value + " мс";
    case TFaultKind::Delay:
        return "ответ задержан на " + value + " мс";
    }
    return "";
}

std::string EventDropText(TEventDrop reason) {
    switch (reason) {
    case TEventDrop::ShortReply:
        return "следующий ответ краткий";
    case TEventDrop::NoRequestTime:
        return "в запросе нет времени (биты GPS и RTC сброшены)";
    case TEventDrop::Replaced:
        return "заменено новым событием";
    case TEventDrop::Apply:
        return "отменено применением параметров";
    case TEventDrop::Restarted:
        return "модуль перезапущен";
    }
    return "";
}
