// Builders for the range family's caller records and words. The records sit on 4-byte (not
// 8-byte) boundaries, as a 32-bit Windows caller may place them.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>

#include "ostrelm_math.h"
#include "records.h"

namespace testing_support {

// The offset and gain tables: every channel in every range gets the same numbers unless set. The
// gain table's first eight bytes, which are never read, hold a NaN.
struct RangeCalibration {
    Misaligned<RangeOffsetTable> offsets;
    Misaligned<RangeGainTable> gains;

    RangeCalibration(double positiveGain = 1.0, double negativeGain = 1.0, double offset = 0.0) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 32; ++c) set(r, c, positiveGain, negativeGain, offset);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(gains->reserved, &nan, sizeof nan);
    }
    RangeCalibration& set(int range, int channelIndex, double positiveGain, double negativeGain,
                          double offset) {
        caller_records::setRangeChannel(*offsets, *gains, range, channelIndex,
                                        {positiveGain, negativeGain, offset});
        return *this;
    }
    RangeCalibration& selectedOnly(bool on) {
        offsets->selectedOnly = on ? 1 : 0;
        return *this;
    }
};

// A scan list as makeList gives it, with the range of each channel group (all range 0 unless
// given).
inline std::unique_ptr<RangeScanList> makeRangeList(int32_t listLength,
                                                    std::initializer_list<int32_t> listA,
                                                    std::initializer_list<int32_t> listB = {},
                                                    std::array<int32_t, 4> groupRange = {}) {
    auto list = makeList<RangeScanList>(listLength, listA, listB);
    for (int g = 0; g < 4; ++g) list->groupRange[g] = groupRange[g];
    return list;
}

}  // namespace testing_support
