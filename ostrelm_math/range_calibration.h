// ostrelm_math's calibration records as the conversion rule reads them: one channel in a
// named range, or all 32 channels each in the range of its group, gathered into a table once per
// call.
#pragma once

#include <cstddef>
#include <type_traits>

#include "channel_table.h"
#include "gathered_records.h"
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
template <class N>
struct RangeRecordCalibrator {
    using Number = N;
    const RangeOffsetTable* offsets;
    const RangeGainTable* gains;
    // Byte g: the index of group g's range's first channel in the records' 3 × 32 numbers (0, 32
    // or 64), one number the walk keeps in a register. Held as an array, the ranges were read from
    // memory for every word, a fifth of a small block's time.
    uint32_t groupFirsts;

    RangeRecordCalibrator(const RangeOffsetTable& offsetTable, const RangeGainTable& gainTable,
                          const GroupRanges& ranges)
        : offsets(&offsetTable), gains(&gainTable), groupFirsts(0) {
        for (int32_t g = 0; g < kGroupCount; ++g)
            groupFirsts |= static_cast<uint32_t>(ranges.range[g] * kChannelCount) << (8 * g);
    }
    // The channel index is one of 0..31 here: its group is a mask, with no sign to correct. The
    // records' numbers are read as their bytes, the index running across the ranges' rows.
    double operator()(uint32_t word, int32_t channel) const {
        const uint32_t group = static_cast<uint32_t>(channel) % kGroupCount;
        const size_t index = (groupFirsts >> (8 * group) & 0xFFu) + static_cast<uint32_t>(channel);
        const int32_t code = Word18::code(word);
        const auto gain =
            loadAt<double>(gains, offsetof(RangeGainTable, pair) + index * sizeof(GainPair) +
                                      gainOffset<GainPair>(code));
        const auto offset =
            loadAt<double>(offsets, offsetof(RangeOffsetTable, offset) + index * sizeof(double));
        return valueOf(code, static_cast<Number>(gain), static_cast<Number>(offset));
    }
    // One row a channel in a range, the ranges' rows one after another.
    GatheredRecords gathered() const {
        return {
            reinterpret_cast<const unsigned char*>(offsets) + offsetof(RangeOffsetTable, offset),
            reinterpret_cast<const unsigned char*>(gains) + offsetof(RangeGainTable, pair),
            groupFirsts};
    }
};

}  // namespace ostrel
