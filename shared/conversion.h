// The conversion rule both libraries share: value = code × gain − offset, the gain chosen by the
// code's sign, product and difference each rounded to double.
#pragma once

#include <cstdint>

#include "ostrel_common.h"

namespace ostrel {

// One channel's calibration as a conversion uses it, held as f64 or, for the single-precision
// variants, as f32. The f32 numbers are stored as f32 on purpose: a round trip double → float →
// double that stays in double storage is not reliably kept by the optimiser (GCC 12's vectoriser
// drops it from some lanes), whereas a store into a float must round.
template <class Number>
struct Calibration {
    Number offset;
    Number positiveGain;
    Number negativeGain;
};

using ChannelCalibration = Calibration<double>;

// Taken by value: the record fields may sit on 4-byte boundaries (the structs are 4-byte packed).
inline ChannelCalibration calibrationOf(double offset, GainPair gains) {
    return {offset, gains.positiveGain, gains.negativeGain};
}

// Each number rounded to `Number` (to nearest); for double, the calibration unchanged.
template <class Number>
inline Calibration<Number> roundedTo(const ChannelCalibration& c) {
    return {static_cast<Number>(c.offset), static_cast<Number>(c.positiveGain),
            static_cast<Number>(c.negativeGain)};
}

// Codes >= 0, zero included, take the positive gain. The code, and an f32 gain or offset, convert
// to double exactly; the arithmetic is always in double.
template <class Number>
inline double convertCode(int32_t code, const Calibration<Number>& c) {
    const double gain = code < 0 ? c.negativeGain : c.positiveGain;
    const double product = static_cast<double>(code) * gain;
    return product - static_cast<double>(c.offset);
}

}  // namespace ostrel
