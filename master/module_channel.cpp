/*
 * Carries one request and its reply at a time over a line, driven by timers and the line's
 * notifications. Ask builds the request and either sends it at once or holds a break first; Send
 * starts the reply time-out, and HandleReceived collects the bytes as they come. A complete reply
 * or a time-out ends in Finish, which stops the timers and passes the outcome on. busy covers the
 * whole exchange, awaiting_reply only the part after the write; the difference is the held break.
 */
#include "master/module_channel.h"

#include "module/frame_layout.h"

TModuleChannel::TModuleChannel(IMasterLine& master_line, std::uint32_t module_address,
                               const TRequestSettings& request_settings, QObject* parent)
    : QObject(parent), line(master_line), address(module_address), settings(request_settings) {
    timeout.setSingleShot(true);
    timeout.setInterval(settings.timeout_msecs);
    timeout.setTimerType(Qt::PreciseTimer);
    connect(&timeout, &QTimer::timeout, this, [this] { Finish(TimedOut(assembler.Received())); });
    inter_byte.setSingleShot(true);
    inter_byte.setTimerType(Qt::PreciseTimer);
    // Without the setting the timer gets no interval, and HandleReceived never starts it.
    if (settings.inter_byte_msecs) {
        inter_byte.setInterval(*settings.inter_byte_msecs);
    }
    connect(&inter_byte, &QTimer::timeout, this,
            [this] { Finish(BrokenOff(assembler.Received(), inter_byte.interval())); });
    break_hold.setSingleShot(true);
    break_hold.setInterval(kBreakHoldMsecs);
    break_hold.setTimerType(Qt::PreciseTimer);
    connect(&break_hold, &QTimer::timeout, this, &TModuleChannel::EndBreakAndSend);
    line.OnReceived([this] { HandleReceived(); });
}

void TModuleChannel::Ask(bool full, std::uint32_t device_seconds) {
    // A late reply to the request before could still lie here and would be taken for the answer to
    // this one.
    line.TakeReceived();
    assembler.Reset();
    busy = true;
    full_asked = full && settings.full_mode != TFullRequestMode::Never;
    request = BuildRequest(address, settings.status, device_seconds, settings.long_form);
    if (full_asked && settings.full_mode == TFullRequestMode::Marker) {
        request.insert(request.begin(), frame::kFullReplyMarker);
    }
    if (full_asked && settings.full_mode == TFullRequestMode::Break) {
        line.SetBreak(true);
        break_hold.start();
        return;
    }
    Send();
}

void TModuleChannel::Abandon() {
    // The request has not gone out yet; stopping the timer alone would leave the break on the
    // line.
    if (break_hold.isActive()) {
        break_hold.stop();
        line.SetBreak(false);
    }
    timeout.stop();
    inter_byte.stop();
    busy = false;
    awaiting_reply = false;
}

void TModuleChannel::Interrupt() {
    if (!awaiting_reply) {
        Abandon();
        return;
    }
    // Bytes may have arrived whose notification has not run yet; they can complete the reply.
    assembler.Append(line.TakeReceived());
    if (assembler.Complete()) {
        Finish(CheckReply(assembler.Frame(), address, full_asked));
    } else {
        Finish(StoppedWaiting(assembler.Received()));
    }
}

void TModuleChannel::EndBreakAndSend() {
    line.SetBreak(false);
    Send();
}

void TModuleChannel::Send() {
    line.Write(request);
    since_request.start();
    awaiting_reply = true;
    timeout.start();
}

void TModuleChannel::HandleReceived() {
    const ByteString bytes = line.TakeReceived();
    if (!awaiting_reply) {
        return; // nothing was asked: nobody's reply
    }
    if (bytes.empty()) {
        return; // a notification without bytes: the inter-byte time-out keeps running from the last one
    }
    assembler.Append(bytes);
    if (assembler.Complete()) {
        Finish(CheckReply(assembler.Frame(), address, full_asked));
    } else if (settings.inter_byte_msecs) {
        inter_byte.start(); // the reply has begun: the next byte is due within the inter-byte time-out
    }
}

void TModuleChannel::Finish(const TReplyOutcome& outcome) {
    timeout.stop();
    inter_byte.stop();
    // The state is cleared before the handler runs, so the handler finds the channel free and may
    // call Ask at once.
    busy = false;
    awaiting_reply = false;
    if (outcome_handler) {
        TReplyOutcome timed = outcome;
        // Nanoseconds to milliseconds: 3250000 gives 3.25.
        timed.reply_msecs = static_cast<double>(since_request.nsecsElapsed()) / 1e6;
        outcome_handler(timed, full_asked);
    }
}
