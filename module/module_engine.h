#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "module/codec.h"
#include "module/exchange_event.h"
#include "module/fault_injector.h"

// What the module needs of the outside world; the module host implements it, tests fake it.
class TModuleHooks {
public:
    virtual ~TModuleHooks() = default;
    // Writes a reply to the port; may throw (the error is reported to the operator).
    virtual void WriteText(const ByteString& frame) = 0;
    // The 500 ms assembly time-out; switching it on while it runs keeps the first deadline.
    virtual void SwitchTimeout(bool on) = 0;
    // Local wall clock: the time of each exchange event.
    virtual TDateTime LocalNow() = 0;
    // Steady clock in milliseconds: the pulse interval.
    virtual std::int64_t MonotonicMsecs() = 0;
    // Asks for a call of TModuleEngine::WriteDue at this moment of the steady clock, in place of an earlier request:
    // a part of a reply that a fault holds back is due then.
    virtual void WakeAt(std::int64_t monotonic_msecs) = 0;
    // A chunk received, a reply sent (after it was written), a break, a time-out or a fault.
    virtual void Exchanged(const TExchangeEvent& event) = 0;
    // The status of the last accepted request; nullopt empties the status values.
    virtual void StatusChanged(const std::optional<TRequestStatus>& status) = 0;
};

// One emulated measuring module without its widgets: assembles requests from received chunks,
// answers them, reports every exchange and builds the data block of a full reply.
class TModuleEngine {
public:
    explicit TModuleEngine(TModuleHooks& hooks);

    void SetAddress(std::uint32_t address);

    void Init();          // clear suffix, time-out off, empty status values
    void ResetExchange(); // clear full_answer and read, time-out off, empty status values, counters from zero
    void StartPulses();   // tma = tmr = 0, a new pulse interval begins now
    void Stop();          // time-out off, writes held back given up (the host closes the port)

    void ReceiveChunk(const ByteString& chunk); // bytes the host has read from the port
    void Break();                               // break condition on the line
    void Timeout();                             // the 500 ms assembly time-out ran out
    void WriteDue();                            // writes what a fault held back until now (see WakeAt)

    // The fault rules from now on; an empty plan makes the module answer as it always does.
    void SetFaults(const TFaultPlan& plan);
    const TFaultPlan& Faults() const { return faults.Plan(); }

    void Send();
    ByteString GetData();
    // Appends the data block of a full reply (GetData's) to the given bytes.
    void AppendData(ByteString& out);

    void SetPrefix(const ByteString& new_prefix);
    void SetMiddlefix(const ByteString& new_middlefix);
    // The event record the next full reply with a request time carries: a record arms it (giving up one still
    // pending as replaced), an empty one cancels what is pending as an Apply does.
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
    const TModuleCounters& Counters() const { return counters; }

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

    // What the last data block took out of the accumulators and whether it carried the event.
    struct TBlockTaken {
        double active_whole = 0; // the whole pulses taken out of tma
        double reactive_whole = 0;
        std::int32_t active = 0; // the counts as sent: the low 16 bits of the whole pulses, signed
        std::int32_t reactive = 0;
        bool event = false;
    };

    bool Accepted(const ByteString& buffer) const;
    void ShowRequestStatus(const ByteString& request);
    void CountDiscarded(const ByteString& buffer);
    void CountFullReply();
    // Charges the pulses of the running interval at the rates in force and begins a new interval now.
    void AccruePulses();
    void Report(TExchangeKind kind, const ByteString& bytes = {});
    // The reply as the fault rules let it leave.
    void SendShaped(const ByteString& reply, bool full);
    void WriteAllHeld();
    // An accepted request a fault kept from being answered.
    void Miss(const TFaultNote& note);
    void RestartAsAtPowerUp();
    void NoteFault(const TFaultNote& note);
    // Gives up the pending event, if any, for the reason: counted and logged.
    void DropEvent(TEventDrop reason);

    // The pulse counts of one full reply, as sent.
    struct TReplyPulses {
        std::int32_t active = 0;
        std::int32_t reactive = 0;
    };

    // A part of a reply held back by a fault, and the moment of the steady clock it leaves. The last part of an
    // intact full reply carries its pulses: they are delivered when it is written, lost when it never is.
    struct THeldWrite {
        std::int64_t due_msecs = 0;
        ByteString bytes;
        std::optional<TReplyPulses> delivers;
    };

    void WriteHeld(const THeldWrite& write);
    void Deliver(const TReplyPulses& pulses);
    void Lose(const TReplyPulses& pulses);
    // Gives up every write held back; the pulses they were to deliver are lost.
    void DropHeld();

    TModuleHooks& hooks;
    std::uint32_t address = 1;
    TFields fields;
    TBlockTaken taken;
    TModuleCounters counters;
    TFaultInjector faults;
    std::deque<THeldWrite> held; // in the order they leave
    // Made once and reused, so that a request answered the usual way allocates nothing: the reply being built and
    // the event handed to the host (its bytes keep their capacity from one exchange to the next).
    ByteString reply_bytes;
    TExchangeEvent exchange;
};
