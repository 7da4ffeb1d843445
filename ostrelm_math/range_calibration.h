// ostrelm_math's calibration records as the conversion rule reads them: one channel in a
// named range, or all 32 channels each in the range of its group, gathered into a table once per
// call.
#pragma once

#include <type_traits>

#include "channel_table.h"
#include "ostrelm_math.h"
#include "word18.h"

namespace ostrel {

inline constexpr int32_t kRangeCount = 3;
inline constexpr int32_t kGroupCount =
    static_cast<int32_t>(std::extent_v<decltype(RangeScanList::groupRange)>);

inline bool isRange(int32_t range) {
    return range >= 0 && range < kRangeCount;
}

// Channel index c in range `range`; both within their bounds.
inline ChannelCalibration rangeCalibrationOf(const RangeOffsetTable& offsets,
                                             const RangeGainTable& gains, int32_t range,
                                             int32_t c) {
    return calibrationOf(offsets.offset[range][c], gains.pair[range][c]);
}

// The range of each channel group (channel index c belongs to group c % 4).
struct GroupRanges {
    int32_t range[kGroupCount];
};

// Reads the scan list's group ranges once; false when any of them is not a range, since building
// the table would then read outside the calibration records.
inline bool groupRangesOf(const RangeScanList& scanList, GroupRanges& ranges) {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        ranges.range[g] = scanList.groupRange[g];
        if (!isRange(ranges.range[g])) return false;
    }
    return true;
}

// The effective calibration: every channel in the range of its group, rounded to Number.
template <class Number>
ChannelTable<Number> effectiveTableOf(const RangeOffsetTable& offsets, const RangeGainTable& gains,
                                      const GroupRanges& ranges) {
    return channelTableFrom<Number>([&](int32_t c) {
        return rangeCalibrationOf(offsets, gains, ranges.range[c % kGroupCount], c);
    });
}

// The effective calibration read straight from the records for each word, rounded to Number as
// effectiveTableOf rounds it (small_blocks.h).
template <class Number>
struct RangeRecordCalibrator {
    static_assert(kRangeCount <= 4, "a group's range fits in two bits");
    const RangeOffsetTable* offsets;
    const RangeGainTable* gains;
    // Group g's range in bits 2g and 2g + 1: one number the walk keeps in a register. Held as an
    // array, the ranges were read from memory for every word, a fifth of a small block's time.
    uint32_t groupRanges;

    RangeRecordCalibrator(const RangeOffsetTable& offsetTable, const RangeGainTable& gainTable,
                          const GroupRanges& ranges)
        : offsets(&offsetTable), gains(&gainTable), groupRanges(0) {
        for (int32_t g = 0; g < kGroupCount; ++g)
            groupRanges |= static_cast<uint32_t>(ranges.range[g]) << (2 * g);
    }
    // The channel index is one of 0..31 here: its group is a mask, with no sign to correct.
    double operator()(uint32_t word, int32_t channel) const {
        const uint32_t group = static_cast<uint32_t>(channel) % kGroupCount;
        const auto range = static_cast<int32_t>(groupRanges >> (2 * group) & 3u);
        return convertCode(Word18::code(word),
                           roundedTo<Number>(rangeCalibrationOf(*offsets, *gains, range, channel)));
    }
};

}  // namespace ostrel
