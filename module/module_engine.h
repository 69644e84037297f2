#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "module/codec.h"
#include "module/date_time.h"

// What the module needs of the outside world; the panel widget implements it, tests fake it.
class TModuleHooks {
public:
    virtual ~TModuleHooks() = default;
    // Writes a reply to the port; may throw (the window shows the error).
    virtual void WriteText(const ByteString& frame) = 0;
    // The 500 ms assembly time-out; switching it on while it runs keeps the first deadline.
    virtual void SwitchTimeout(bool on) = 0;
    // Local wall clock: log time stamps.
    virtual TDateTime LocalNow() = 0;
    // Steady clock in milliseconds: the pulse interval.
    virtual std::int64_t MonotonicMsecs() = 0;
    // Appends a complete line "(hh:nn:ss.zzz) text" to the exchange log.
    virtual void AddProtocolLine(const std::string& line) = 0;
    // Sets the value of row 0..2 of the status list; "" empties it.
    virtual void ShowStatus(int row, const std::string& value) = 0;
    // The locale's short date, a blank and its long time.
    virtual std::string DeviceTimeText(TDateTime device_time) = 0;
};

// One emulated measuring module without its widgets: assembles requests from received chunks,
// answers them, keeps the exchange log and builds the data block of a full reply.
class TModuleEngine {
public:
    static constexpr int kStatusRowGps = 0;
    static constexpr int kStatusRowRtc = 1;
    static constexpr int kStatusRowTime = 2;

    explicit TModuleEngine(TModuleHooks& hooks);

    void SetAddress(std::uint32_t address);       // the panel keeps it in step with SpinAddress
    void SetTimeSeparator(std::string separator); // the locale's, for "hh:nn:ss.zzz"; default ":"

    void Init();          // clear suffix, time-out off, empty status values (the panel clears its log widget)
    void ResetExchange(); // clear full_answer and read, time-out off, empty status values
    void StartPulses();   // tma = tmr = 0, a new pulse interval begins now
    void Stop();          // time-out off (the panel closes the port)

    void ReceiveChunk(const ByteString& chunk); // bytes the panel has read from the port
    void Break();                               // break condition on the line
    void Timeout();                             // the 500 ms assembly time-out ran out

    void AddToProtocol(const std::string& text);
    void Send();
    ByteString GetData();

    void SetPrefix(const ByteString& new_prefix);
    void SetMiddlefix(const ByteString& new_middlefix);
    void SetSuffix(const ByteString& new_suffix);
    void SetTm(double new_tma, double new_tmr);

    bool full_answer() const { return fields.full_answer; }
    std::int64_t time_start() const { return fields.time_start; }
    const ByteString& read() const { return fields.read; }
    const ByteString& prefix() const { return fields.prefix; }
    const ByteString& middlefix() const { return fields.middlefix; }
    const ByteString& suffix() const { return fields.suffix; }
    const ByteString& str_time() const { return fields.str_time; }
    double tma() const { return fields.tma; }
    double tmr() const { return fields.tmr; }
    double pa() const { return fields.pa; }
    double qr() const { return fields.qr; }
    std::uint32_t Address() const { return address; }

private:
    // The module's state, in the order the module declares it.
    struct TFields {
        bool full_answer = false;    // the next answered request gets a full reply
        std::int64_t time_start = 0; // MonotonicMsecs at which the current pulse interval began
        ByteString read;             // the bytes of the request being assembled
        ByteString prefix;           // measurement segment of the data block
        ByteString middlefix;        // phase segment of the data block
        ByteString suffix;           // pending event record, or empty
        ByteString str_time;         // device time of the answered request when one of its status bits was set
        double tma = 0;              // active pulses accrued and not yet reported
        double tmr = 0;              // reactive pulses accrued and not yet reported
        double pa = 0;               // active pulse rate, pulses per second
        double qr = 0;               // reactive pulse rate, pulses per second
    };

    // AddToProtocol of the caption followed by BinToHex of the bytes; the caption begins with a letter.
    void AddBytesToProtocol(std::string_view caption, const ByteString& bytes);

    TModuleHooks& hooks;
    std::uint32_t address = 1;
    std::string time_separator = ":";
    TFields fields;
};
