// ostrel_math's calibration record as the conversion rule reads it: one channel, or all 32
// gathered into a table once per call.
#pragma once

#include <cstddef>

#include "channel_table.h"
#include "gathered_records.h"
#include "ostrel_math.h"
#include "word24.h"

namespace ostrel {

inline ChannelCalibration channelCalibrationOf(const CalibrationSet& calibration, int32_t c) {
    return calibrationOf(calibration.offset[c], calibration.gains[c]);
}

template <class Number>
ChannelTable<Number> channelTableOf(const CalibrationSet& calibration) {
    return channelTableFrom<Number>(
        [&](int32_t c) { return channelCalibrationOf(calibration, c); });
}

// The conversion rule read straight from the record for each word, rounded to Number as
// channelTableOf rounds it (small_blocks.h).
template <class N>
struct MainRecordCalibrator {
    using Number = N;
    const CalibrationSet* calibration;
    double operator()(uint32_t word, int32_t channel) const {
        const int32_t code = Word24::code(word);
        return valueOf(code, static_cast<Number>(gainFor(code, calibration->gains[channel])),
                       static_cast<Number>(calibration->offset[channel]));
    }
    // One row a channel.
    GatheredRecords gathered() const {
        return {
            reinterpret_cast<const unsigned char*>(calibration) + offsetof(CalibrationSet, offset),
            reinterpret_cast<const unsigned char*>(calibration->gains), 0};
    }
};

}  // namespace ostrel
