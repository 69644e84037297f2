#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The client's side of a Telnet session with RFC 2217 com-port control, as the bench speaks it to a device server:
// it offers binary transmission, suppress-go-ahead and the com-port option; once the server takes the com-port
// option it asks for 57600 baud 8N1 without flow control and for line-state notices of a break only. What the server
// sends is split into data (IAC IAC undone) and breaks, in the order they came; what the client must answer
// (option negotiation) is collected to be sent. No sockets here: bytes in, bytes out.
class TRfc2217Client {
public:
    // What the server's bytes held, in their order: the data, and where in it each break came.
    struct TReceived {
        std::string data;
        std::vector<std::size_t> breaks_at; // a break after data[0, at); ascending, repeated for breaks in a row
        std::string answer;                 // negotiation the client sends back now, escaped as sent

        void Clear() {
            data.clear();
            breaks_at.clear();
            answer.clear();
        }
    };

    // The option offers a client opens its session with.
    static std::string Greeting();
    // The data bytes as they go on the wire: every 0xFF doubled (IAC IAC). Appends to out.
    static void Escape(std::string_view data, std::string& out);

    // Reads the next bytes of the server; a command split over two reads is finished by the second. Appends to out.
    void Feed(std::string_view raw, TReceived& out);
    // A new session: what the last one left unfinished is forgotten.
    void Reset();

    // The server answered the line-state mask: from then on a line-state notice with the break bit is a break.
    bool MaskAnswered() const { return mask_answered; }

private:
    enum class TState {
        Data,
        AfterIac,
        Option,         // after IAC WILL/WONT/DO/DONT: the option byte
        Subnegotiation, // after IAC SB: the option and its parameters
        SubAfterIac,    // inside a subnegotiation, after IAC
    };

    void Negotiate(unsigned char verb, unsigned char option, TReceived& out);
    void EndSubnegotiation(TReceived& out);

    TState state = TState::Data;
    unsigned char verb = 0;
    std::string parameters; // the subnegotiation's bytes after IAC SB, IAC IAC undone
    bool com_port_agreed = false;
    bool mask_answered = false;
};
