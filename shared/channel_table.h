// The calibration of all 32 channels, gathered once per call into the call's own storage, and the
// conversion rule applied through it. Both libraries' block operations convert every word through
// such a table; what differs is where each channel's numbers come from and the word form.
#pragma once

#include <cstdint>

#include "conversion.h"

namespace ostrel {

// Channels of either instrument family: numbers 1..32, indices 0..31.
inline constexpr int32_t kChannelCount = 32;

// Number: double for the f64 operations; float for the single-precision translations, which round
// the calibration to f32 once per call, not once per word.
template <class Number>
struct ChannelTable {
    Calibration<Number> channel[kChannelCount];
};

// Fills the table with `calibrationOfChannel(c)` (a ChannelCalibration) for every channel index c,
// rounded to Number.
template <class Number, class CalibrationOfChannel>
ChannelTable<Number> channelTableFrom(CalibrationOfChannel calibrationOfChannel) {
    ChannelTable<Number> table;
    for (int32_t c = 0; c < kChannelCount; ++c)
        table.channel[c] = roundedTo<Number>(calibrationOfChannel(c));
    return table;
}

// The conversion rule applied to a word of form `Word` (its code()) with a channel of the table.
template <class Word, class Number>
struct TableCalibrator {
    const ChannelTable<Number>* table;
    double operator()(uint32_t word, int32_t channel) const {
        return convertCode(Word::code(word), table->channel[channel]);
    }
};

}  // namespace ostrel
