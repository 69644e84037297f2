/*
 * Sorts each exchange into failure, short reply or full reply, and passes the pulses of full
 * replies to the energy and the fall-back watch.
 */
#include "master/poll_tally.h"

TModuleTally::TModuleTally(int module_number, std::uint32_t module_address, QString port_name, std::int64_t constant)
    : module(module_number), address(module_address), port(std::move(port_name)), energy(constant) {}

void TModuleTally::Record(const TReplyOutcome& outcome, std::int64_t msecs) {
    ++requests;
    if (outcome.failure) {
        ++failures[static_cast<std::size_t>(*outcome.failure)];
        pulse_watch.Failed();
        return;
    }
    const auto& block = outcome.reply->block;
    if (!block) {
        // The watch isn't told: a short reply brings no pulses and doesn't break a pair of full
        // replies.
        ++short_replies;
        return;
    }
    ++full_replies;
    energy.Add(block->active_pulses, block->reactive_pulses);
    pulse_watch.FullReply(msecs, block->active_pulses, block->reactive_pulses);
    last_block = block;
    if (block->event) {
        ++events;
        last_event = block->event;
    }
}
