// The first library's calibration, gathered once per call into a table of the 32 channels.
#pragma once

#include "conversion.h"
#include "ostrel_math.h"
#include "sample_word24.h"

namespace ostrel {

struct ChannelTable {
    ChannelCalibration channel[kChannelCount];
};

// Narrow: each number rounded to f32, as the single-precision translation requires.
inline ChannelTable channelTableOf(const CalibrationSet& calibration, bool narrow) {
    ChannelTable table;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const ChannelCalibration exact = calibrationOf(calibration.offset[c], calibration.gains[c]);
        table.channel[c] = narrow ? narrowedToFloat(exact) : exact;
    }
    return table;
}

// The conversion rule applied to a 24-bit word with a channel of the table.
struct TableConversion {
    const ChannelTable* table;
    double operator()(uint32_t word, int32_t channel) const {
        return convertCode(Word24::code(word), table->channel[channel]);
    }
};

}  // namespace ostrel
