#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "master/master_line.h"
#include "master/reply_check.h"

// How the master asks a module for a full reply: a 0x00 byte ahead of the request, a break on the line before it,
// or not at all.
enum class TFullRequestMode { Marker, Break, Never };

// What every request on a line carries and how long its reply may take: the reply time-out runs from the request
// to the reply's last byte; the inter-byte time-out, when there is one, from each byte of the reply to the next.
struct TRequestSettings {
    unsigned char status = 0x03; // bit 0 GPS, bit 1 RTC
    bool long_form = false;      // the 20-byte form
    TFullRequestMode full_mode = TFullRequestMode::Marker;
    int timeout_msecs = 200;
    std::optional<int> inter_byte_msecs; // none: only the reply time-out applies
};

// One module's exchanges on its line: sends a request, assembles the reply over as many reads as it takes, and
// judges it, or gives a time-out (of the whole reply, or between two of its bytes). Runs on the event loop; never
// waits.
class TModuleChannel : public QObject {
    Q_OBJECT

public:
    // The break is held this long before the request follows it: many character times at 57600 baud.
    static constexpr int kBreakHoldMsecs = 5;

    using TOutcomeHandler = std::function<void(const TReplyOutcome& outcome, bool full_asked)>;

    TModuleChannel(IMasterLine& line, std::uint32_t address, const TRequestSettings& settings,
                   QObject* parent = nullptr);

    void OnOutcome(TOutcomeHandler handler) { outcome_handler = std::move(handler); }

    // Sends one request, asking for a full reply when full is true (unless full replies are never asked for).
    // Whatever the line holds from before is dropped first.
    void Ask(bool full, std::uint32_t device_seconds);
    bool Busy() const { return busy; }
    // Stops waiting for the reply of the request under way, without an outcome.
    void Abandon();
    // Stops waiting for the reply of the request under way: a request that has gone out ends with its outcome, a
    // reply complete in what the line holds as judged, anything less as a time-out; one not yet sent (its break
    // still held) is abandoned.
    void Interrupt();

private:
    void EndBreakAndSend();
    void Send();
    void HandleReceived();
    void Finish(const TReplyOutcome& outcome);

    IMasterLine& line;
    std::uint32_t address;
    TRequestSettings settings;
    TReplyAssembler assembler;
    QTimer timeout;
    QTimer inter_byte; // from the newest byte of a reply that has begun
    QTimer break_hold;
    QElapsedTimer since_request; // from the request written
    ByteString request;
    TOutcomeHandler outcome_handler;
    bool busy = false;           // from Ask to the outcome
    bool awaiting_reply = false; // the request has gone out
    bool full_asked = false;
};
