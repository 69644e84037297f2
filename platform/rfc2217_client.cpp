#include "platform/rfc2217_client.h"

#include <array>
#include <cstdint>

namespace {

// Telnet (RFC 854, 855) commands and options.
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kBinary = 0;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kComPort = 44;

// RFC 2217: the client's commands; the server answers each with its code + 100.
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kSetLineStateMask = 10;
constexpr unsigned char kServerOffset = 100;
constexpr unsigned char kNotifyLineState = 6 + kServerOffset;

constexpr std::uint32_t kBaudRate = 57600;
constexpr unsigned char kDataBits8 = 8;
constexpr unsigned char kParityNone = 1;
constexpr unsigned char kStopBits1 = 1;
constexpr unsigned char kNoFlowControl = 1;
constexpr unsigned char kBreakDetect = 0x10; // the line-state bit of a break

// The options both sides may use, and so both directions are agreed to.
constexpr std::array<unsigned char, 3> kWanted{kBinary, kSuppressGoAhead, kComPort};

bool Wanted(unsigned char option) {
    for (const unsigned char wanted : kWanted) {
        if (wanted == option) {
            return true;
        }
    }
    return false;
}

void AppendCommand(std::string& out, unsigned char verb, unsigned char option) {
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
}

// IAC SB COM-PORT-OPTION code value IAC SE, the value escaped.
void AppendComPortCommand(std::string& out, unsigned char code, std::string_view value) {
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSb));
    out.push_back(static_cast<char>(kComPort));
    out.push_back(static_cast<char>(code));
    TRfc2217Client::Escape(value, out);
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
}

std::string OneByte(unsigned char value) {
    return std::string(1, static_cast<char>(value));
}

// The line's settings, in the order RFC 2217 recommends, then the notices wanted.
void AppendLineSettings(std::string& out) {
    const std::string baud{static_cast<char>((kBaudRate >> 24) & 0xFF), static_cast<char>((kBaudRate >> 16) & 0xFF),
                           static_cast<char>((kBaudRate >> 8) & 0xFF), static_cast<char>(kBaudRate & 0xFF)};
    AppendComPortCommand(out, kSetBaudRate, baud);
    AppendComPortCommand(out, kSetDataSize, OneByte(kDataBits8));
    AppendComPortCommand(out, kSetParity, OneByte(kParityNone));
    AppendComPortCommand(out, kSetStopSize, OneByte(kStopBits1));
    AppendComPortCommand(out, kSetControl, OneByte(kNoFlowControl));
    AppendComPortCommand(out, kSetLineStateMask, OneByte(kBreakDetect));
}

} // namespace

std::string TRfc2217Client::Greeting() {
    std::string out;
    for (const unsigned char option : kWanted) {
        AppendCommand(out, kWill, option);
        if (option != kComPort) {
            AppendCommand(out, kDo, option); // the com-port option goes one way: the server does not send commands
        }
    }
    return out;
}

void TRfc2217Client::Escape(std::string_view data, std::string& out) {
    for (const char byte : data) {
        out.push_back(byte);
        if (static_cast<unsigned char>(byte) == kIac) {
            out.push_back(byte);
        }
    }
}

void TRfc2217Client::Reset() {
    state = TState::Data;
    parameters.clear();
    com_port_agreed = false;
    mask_answered = false;
}

void TRfc2217Client::Feed(std::string_view raw, TReceived& out) {
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state) {
        case TState::Data:
            if (byte == kIac) {
                state = TState::AfterIac;
            } else {
                out.data.push_back(c);
            }
            break;
        case TState::AfterIac:
            if (byte == kIac) {
                out.data.push_back(c);
                state = TState::Data;
            } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                verb = byte;
                state = TState::Option;
            } else if (byte == kSb) {
                parameters.clear();
                state = TState::Subnegotiation;
            } else {
                state = TState::Data; // NOP, GA and the like: nothing for a serial line
            }
            break;
        case TState::Option:
            Negotiate(verb, byte, out);
            state = TState::Data;
            break;
        case TState::Subnegotiation:
            if (byte == kIac) {
                state = TState::SubAfterIac;
            } else {
                parameters.push_back(c);
            }
            break;
        case TState::SubAfterIac:
            if (byte == kSe) {
                EndSubnegotiation(out);
                state = TState::Data;
            } else {
                parameters.push_back(c); // IAC IAC, or a stray IAC taken as data
                state = TState::Subnegotiation;
            }
            break;
        }
    }
}

void TRfc2217Client::Negotiate(unsigned char what, unsigned char option, TReceived& out) {
    // The client offered every option it wants at the start: an agreement needs no answer, a refusal of one is
    // taken, and any other option is declined.
    if (what == kDo && option == kComPort && !com_port_agreed) {
        com_port_agreed = true;
        AppendLineSettings(out.answer);
    } else if ((what == kDo || what == kWill) && !Wanted(option)) {
        AppendCommand(out.answer, what == kDo ? kWont : kDont, option);
    }
}

void TRfc2217Client::EndSubnegotiation(TReceived& out) {
    if (parameters.size() < 2 || static_cast<unsigned char>(parameters[0]) != kComPort) {
        return;
    }
    const auto code = static_cast<unsigned char>(parameters[1]);
    if (code == kSetLineStateMask + kServerOffset) {
        // The answer to the client's own mask: it holds the break bit, and is no break.
        mask_answered = true;
    } else if (code == kNotifyLineState && parameters.size() >= 3 && mask_answered &&
               (static_cast<unsigned char>(parameters[2]) & kBreakDetect) != 0) {
        // A notice before the mask was answered is the server's memory of a line state from before this session.
        out.breaks_at.push_back(out.data.size());
    }
}
