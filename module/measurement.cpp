/*
 * Turns one module's electrical values into the fixed-point bytes of its data block and into pulse
 * rates. EncodeMeasurement scales and rounds the values, packs the bytes that lie before and after
 * the pulse counts, and logs the same integers. It touches no engine: ApplyMeasurement hands the
 * result over in a separate step, so a caller can look at the error text in between.
 */
#include "module/measurement.h"

#include <cstdint>
#include <numbers>
#include <utility>

#include "model/math_error.h"
#include "model/number_text.h"
#include "module/module_engine.h"

namespace {

constexpr double kDefaultFrequency = 50;
constexpr std::int32_t kDefaultConstant = 500;
// The module's phase clock runs at 2^20 Hz.
constexpr double kClockHz = 1048576;

// Rounded values keep the low 32 bits of the 64-bit result; the fields keep fewer still.
std::int32_t Low32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t Rounded(double value) {
    return Low32(RoundHalfEven(value));
}

// Position of a phasor within one period of ticks, counted from the zero-angle reference.
std::int32_t PhaseTicks(const Phasor& value, double period_ticks) {
    const double angle = PhasorToPolar(value).angle;
    std::int64_t ticks = RoundHalfEven(period_ticks * angle / 2 / std::numbers::pi);
    // A negative angle counts back from the end of the period. At 50 Hz the period is 20971.52
    // ticks, so -90 degrees gives -5243, and adding 20972 makes it 15729.
    if (ticks < 0) {
        ticks += RoundHalfEven(period_ticks);
    }
    return Low32(ticks);
}

} // namespace

TMeasurement EncodeMeasurement(std::string_view phase, double p, double q, const Phasor& u, const Phasor& i,
                               std::string_view frequency_text, std::string_view constant_text, bool no_phase_data,
                               std::string_view decimal_separator) {
    TMeasurement result;
    result.log.push_back("*** Фаза " + std::string(phase));
    try {
        const std::int32_t watters = Rounded(CheckedMul(p, 10));
        const std::int32_t varres = Rounded(CheckedMul(q, 10));
        const std::int32_t vrmsres = Rounded(PhasorAbs(u));
        const std::int32_t irmsres = Rounded(CheckedMul(PhasorAbs(i), 10000));
        const double frequency = TextToFloat(frequency_text, decimal_separator).value_or(kDefaultFrequency);
        const std::int32_t freqres = Rounded(CheckedMul(frequency, 100));
        const double period_ticks = CheckedDiv(kClockHz, frequency);
        const std::int32_t periodres = Rounded(period_ticks);

        ByteString prefix = SignedToBin(watters, 4);
        prefix += SignedToBin(varres, 4);
        prefix += SignedToBin(vrmsres, 2);
        prefix += SignedToBin(irmsres, 4);
        prefix += SignedToBin(freqres, 2);
        prefix += SignedToBin(periodres, 2);

        const double constant = MeterConstant(constant_text);
        // Watts times pulses per kWh, over the 3600000 watt-seconds in a kWh, give pulses per
        // second: 500 pulses per kWh at 7200 W make 1.
        const double pa = CheckedDiv(CheckedMul(constant, p), 3600000);
        const double qr = CheckedDiv(CheckedMul(constant, q), 3600000);

        // In two bytes -1 becomes FFFF, the "no data" mark. The phases use the unrounded period.
        const std::int32_t phu_pps = no_phase_data ? -1 : PhaseTicks(u, period_ticks);
        const std::int32_t phi_pps = no_phase_data ? -1 : PhaseTicks(i, period_ticks);
        const ByteString middlefix = SignedToBin(phu_pps, 2) + SignedToBin(phi_pps, 2);

        // The log shows the integers before they are cut to field width: at 10 Hz PERIODRES reads
        // 104858, while the block keeps 39322.
        const std::pair<const char*, std::int32_t> values[] = {
            {"WATTERS=", watters}, {"VARRES=", varres},       {"VRMSRES=", vrmsres}, {"IRMSRES=", irmsres},
            {"FREQRES=", freqres}, {"PERIODRES=", periodres}, {"PhU_PPS=", phu_pps}, {"PhI_PPS=", phi_pps},
        };
        std::string line;
        for (const auto& [key, value] : values) {
            if (!line.empty()) {
                line += "   ";
            }
            line += key + std::to_string(value);
        }

        // The results are stored only once all arithmetic has succeeded, so an error leaves the
        // byte strings empty and the rates 0.
        result.log.push_back(line);
        result.prefix = prefix;
        result.middlefix = middlefix;
        result.pa = pa;
        result.qr = qr;
    } catch (const TMathError& error) {
        result.error = error.what();
    }
    return result;
}

std::int32_t MeterConstant(std::string_view constant_text) {
    return TextToInt(constant_text).value_or(kDefaultConstant);
}

// The error text is not looked at here, so the caller must check it first. SetTm charges the
// pulses up to now at the old rates before it takes the new ones.
void ApplyMeasurement(TModuleEngine& module, const TMeasurement& m) {
    module.SetPrefix(m.prefix);
    module.SetTm(m.pa, m.qr);
    module.SetMiddlefix(m.middlefix);
    module.SetSuffix(ByteString());
}
