#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/exchange_text.h"
#include "module/module_engine.h"

// The host's side of the module for tests: a clock that moves only when told, a time-out that
// keeps its first deadline like the panel's timer, and everything the module writes captured.
class TFakeModuleHooks : public TModuleHooks {
public:
    static constexpr std::int64_t kTimeoutMsecs = 500;

    std::vector<ByteString> writes;
    std::vector<std::int64_t> write_msecs; // the steady clock at each write
    bool wake_on = false;
    std::int64_t wake_at = 0;
    std::vector<TExchangeEvent> events;
    std::vector<std::string> lines; // the events as the exchange log shows them
    std::string separator = ":";
    std::array<std::string, 3> status{"unset", "unset", "unset"};
    bool timeout_on = false;
    std::int64_t timeout_deadline = 0;
    std::int64_t monotonic_msecs = 5'000'000;
    TDateTime local_now = EncodeDateTime({2024, 3, 31, 14, 3, 27, 518});
    bool fail_writes = false;

    void WriteText(const ByteString& frame) override {
        if (fail_writes) {
            throw std::runtime_error("Write error on /dev/ttyS0");
        }
        writes.push_back(frame);
        write_msecs.push_back(monotonic_msecs);
    }
    void WakeAt(std::int64_t msecs) override {
        wake_on = true;
        wake_at = msecs;
    }
    void SwitchTimeout(bool on) override {
        if (on && !timeout_on) {
            timeout_deadline = monotonic_msecs + kTimeoutMsecs;
        }
        timeout_on = on;
    }
    TDateTime LocalNow() override { return local_now; }
    std::int64_t MonotonicMsecs() override { return monotonic_msecs; }
    void Exchanged(const TExchangeEvent& event) override {
        events.push_back(event);
        lines.push_back(ExchangeLogLine(event, separator));
    }
    void StatusChanged(const std::optional<TRequestStatus>& value) override {
        if (!value) {
            status = {"", "", ""};
            return;
        }
        status = {StatusBitText(value->gps), StatusBitText(value->rtc), DeviceTimeText(value->device_time)};
    }
    // The device time as a locale writes it; this one writes "02.01.2000 0:00:00".
    static std::string DeviceTimeText(TDateTime device_time) {
        const TDateTimeParts p = DecodeDateTime(device_time);
        char text[64];
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute,
                      p.second);
        return text;
    }

    // Lets both clocks run; a time-out or a wake-up that falls due meanwhile fires at its moment, the earlier first.
    void Elapse(TModuleEngine& engine, std::int64_t msecs) {
        const std::int64_t end = monotonic_msecs + msecs;
        while ((timeout_on && timeout_deadline <= end) || (wake_on && wake_at <= end)) {
            if (wake_on && (!timeout_on || wake_at <= timeout_deadline)) {
                Advance(wake_at - monotonic_msecs);
                wake_on = false;
                engine.WriteDue();
            } else {
                Advance(timeout_deadline - monotonic_msecs);
                engine.Timeout();
            }
        }
        Advance(end - monotonic_msecs);
    }

    // The log lines without their "(hh:nn:ss.zzz) " stamp.
    std::vector<std::string> LineTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : lines) {
            const std::size_t close = line.find(") ");
            texts.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        return texts;
    }

private:
    void Advance(std::int64_t msecs) {
        monotonic_msecs += msecs;
        local_now.msecs += msecs;
    }
};
