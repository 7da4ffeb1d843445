// The conversion rule both libraries share: value = code × gain − offset, the gain chosen by the
// code's sign, product and difference each rounded to double.
#pragma once

#include <cstdint>

#include "ostrel_common.h"

namespace ostrel {

// One channel's calibration as a conversion uses it. The single-precision variants hold f32-rounded
// numbers here, widened back exactly, so that the same rule serves them.
struct ChannelCalibration {
    double offset;
    double positiveGain;
    double negativeGain;
};

// Taken by value: the record fields may sit on 4-byte boundaries (the structs are 4-byte packed).
inline ChannelCalibration calibrationOf(double offset, GainPair gains) {
    return {offset, gains.positiveGain, gains.negativeGain};
}

// Rounds each number to f32 (to nearest), keeping it as a double: the single-precision variants
// narrow the calibration once per call, not once per word.
inline ChannelCalibration narrowedToFloat(const ChannelCalibration& c) {
    return {static_cast<float>(c.offset), static_cast<float>(c.positiveGain),
            static_cast<float>(c.negativeGain)};
}

// Codes >= 0, zero included, take the positive gain. The code converts to double exactly.
inline double convertCode(int32_t code, const ChannelCalibration& c) {
    const double gain = code < 0 ? c.negativeGain : c.positiveGain;
    const double product = static_cast<double>(code) * gain;
    return product - c.offset;
}

}  // namespace ostrel
