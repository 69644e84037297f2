#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/phasor.h"
#include "module/codec.h"

class TModuleEngine;

// One module's measurement encoded for its data block.
struct TMeasurement {
    std::vector<std::string> log; // "*** Фаза A" and the "WATTERS=..." line (only the first line on error)
    ByteString prefix, middlefix; // 18 and 4 bytes
    double pa = 0, qr = 0;        // pulse rates for SetTm
    std::string error;            // empty, or the exact TMathError text
};

// Encodes the measured values of one module. frequency_text is the already joined frequency
// (whole hertz, the decimal separator, hundredths), read with decimal_separator only; 50 Hz when
// it is not a number. constant_text is the meter constant in pulses per kWh; 500 when it is not
// an integer. no_phase_data reports both phases as -1. An arithmetic error stops the encoding:
// the result then holds the first log line and the error text, and nothing else is valid.
TMeasurement EncodeMeasurement(std::string_view phase, double p, double q, const Phasor& u, const Phasor& i,
                               std::string_view frequency_text, std::string_view constant_text, bool no_phase_data,
                               std::string_view decimal_separator);

// The meter constant in pulses per kWh (kvarh): the text as an integer, 500 when it is not one.
std::int32_t MeterConstant(std::string_view constant_text);

// Hands a complete measurement to the module: SetPrefix, SetTm, SetMiddlefix, then SetSuffix("")
// which cancels a pending event.
void ApplyMeasurement(TModuleEngine& module, const TMeasurement& m);
