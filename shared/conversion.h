// The conversion rule both libraries share: value = code × gain − offset, the gain chosen by the
// code's sign, product and difference each rounded to double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ostrel_common.h"
#include "unaligned.h"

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

// Where in a pair of gains a code's gain lies: codes >= 0, zero included, take the positive gain.
// The offset comes from the code's sign with no branch: a signal's codes change sign at random,
// and a one-frame call that chose its gains by a mispredicted branch took three times as long.
// `Pair` is a Calibration or a caller's GainPair.
template <class Pair>
inline size_t gainOffset(int32_t code) {
    constexpr size_t kPositive = offsetof(Pair, positiveGain);
    constexpr size_t kNegative = offsetof(Pair, negativeGain);
    static_assert(kNegative > kPositive);
    return kPositive + (kNegative - kPositive) * (static_cast<uint32_t>(code) >> 31);
}

template <class Pair>
inline auto gainFor(int32_t code, const Pair& pair) {
    static_assert(std::is_same_v<decltype(Pair::positiveGain), decltype(Pair::negativeGain)>);
    return loadAt<decltype(Pair::positiveGain)>(&pair, gainOffset<Pair>(code));
}

// value = code × gain − offset. The code, and an f32 gain or offset, convert to double exactly;
// the arithmetic is always in double, the product and the difference each rounded.
template <class Number>
inline double valueOf(int32_t code, Number gain, Number offset) {
    const double product = static_cast<double>(code) * static_cast<double>(gain);
    return product - static_cast<double>(offset);
}

template <class Number>
inline double convertCode(int32_t code, const Calibration<Number>& c) {
    return valueOf(code, gainFor(code, c), c.offset);
}

}  // namespace ostrel
