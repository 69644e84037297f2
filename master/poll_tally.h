#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

#include "master/reply_check.h"
#include "module/energy_totals.h"

inline constexpr std::size_t kFailureKinds = 5; // the values of TReplyFailure

// What the master has seen of one module: requests, valid replies, failures of each kind, and the energy of the
// pulses its full replies reported.
class TModuleTally {
public:
    TModuleTally(int module, std::uint32_t address, QString port, std::int64_t constant);

    void Record(const TReplyOutcome& outcome);

    int Module() const { return module; }
    std::uint32_t Address() const { return address; }
    const QString& Port() const { return port; }
    int Requests() const { return requests; }
    int ShortReplies() const { return short_replies; }
    int FullReplies() const { return full_replies; }
    int ValidReplies() const { return short_replies + full_replies; }
    int Failures(TReplyFailure failure) const { return failures[static_cast<std::size_t>(failure)]; }
    const TEnergyTotals& Energy() const { return energy; }
    // The data block of the newest full reply.
    const std::optional<TDecodedBlock>& LastBlock() const { return last_block; }

private:
    int module;
    std::uint32_t address;
    QString port;
    int requests = 0;
    int short_replies = 0;
    int full_replies = 0;
    std::array<int, kFailureKinds> failures{};
    TEnergyTotals energy;
    std::optional<TDecodedBlock> last_block;
};
