#pragma once

#include <string>
#include <string_view>
#include <vector>

// One piece of the decoded receive stream: a run of data bytes, or a break on the line.
struct TLinePiece {
    bool is_break = false;
    std::string data; // empty for a break

    friend bool operator==(const TLinePiece&, const TLinePiece&) = default;
};

// Undoes the terminal driver's marking of line conditions (termios PARMRK without INPCK, IGNBRK and BRKINT):
// a break arrives as FF 00 00 and a data byte FF as FF FF. A byte that the driver marks as faulty
// (FF 00 X) is passed on as data X: the line runs without parity checking and faulty characters are
// neither replaced nor dropped. Escape sequences may be split across reads; the decoder keeps the
// unfinished part until the next Feed.
class TBreakDecoder {
public:
    // Decodes the next raw bytes into pieces, in the order the driver reported them.
    std::vector<TLinePiece> Feed(std::string_view raw);
    // Forgets an unfinished escape sequence (a port that has just been opened starts clean).
    void Reset() { state = TState::Plain; }
    // True while the bytes fed so far end inside an escape sequence.
    bool Pending() const { return state != TState::Plain; }

private:
    enum class TState { Plain, AfterFF, AfterFF00 };
    TState state = TState::Plain;
};
