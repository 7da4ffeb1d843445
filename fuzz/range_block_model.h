// The range family's block arguments built from a fuzz input, and the model of the block that
// block_checks.h walks: a RangeOffsetTable and a RangeGainTable (each of exactly its size) and the
// frame block of RangeScanList layout, whose group ranges are drawn inside and outside 0..2.
#pragma once

#include "block_checks.h"
#include "caller_records.h"
#include "ostrelm_math.h"

namespace fuzzing {

// An 18-bit word: code in bits 17..0, tag in bits 22..18.
inline int32_t code18(uint32_t word) {
    return signedCodeOf(word, 18);
}
inline int32_t tag18(uint32_t word) {
    return tagAt(word, 18);
}

// Byte offsets of a range's calibration of channel index c in range r.
inline size_t offsetAt(int32_t range, int32_t channel) {
    return 256 * range + 8 * channel;
}
inline size_t gainAt(int32_t range, int32_t channel, bool negative) {
    return 8 + 512 * range + 16 * channel + (negative ? 8 : 0);
}

// Both range tables filled from the input, every number inside and outside the usual values.
struct RangeTables {
    Block offsets{sizeof(RangeOffsetTable)};
    Block gains{sizeof(RangeGainTable)};

    explicit RangeTables(FuzzedDataProvider& input) {
        gains.scramble(input);  // its first 8 bytes are never read
        auto* offsetTable = offsets.as<RangeOffsetTable>();
        auto* gainTable = gains.as<RangeGainTable>();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 32; ++c) {
                const double offset = pickDouble(input);
                const double positiveGain = pickDouble(input);
                caller_records::setRangeChannel(*offsetTable, *gainTable, r, c,
                                                {positiveGain, pickDouble(input), offset});
            }
        offsetTable->selectedOnly = pickFlag(input);
    }
    double offset(int32_t range, int32_t channel) const {
        return FrameBlock::readDouble(offsets, offsetAt(range, channel));
    }
    double gain(int32_t range, int32_t channel, bool negative) const {
        return FrameBlock::readDouble(gains, gainAt(range, channel, negative));
    }
};

// RangeScanList: groupRange at byte 4, listLength at 32, listA at 44 and listB at 4140, 1024 each.
inline constexpr FrameLayout kPairedFrame18{
    sizeof(RangeScanList), 32, 44, 4140, 1024, 32, caller_records::Word18Form::kTagShift};

struct RangeBlock : FrameBlock {
    RangeTables tables;
    int32_t groupRange[4];
    bool groupsValid = true;

    explicit RangeBlock(FuzzedDataProvider& input)
        : FrameBlock(kPairedFrame18, input), tables(input) {
        auto* scan = scanList.as<RangeScanList>();
        for (int g = 0; g < 4; ++g) {
            groupRange[g] = input.ConsumeIntegralInRange<int>(0, 15) == 0
                                ? pickInt(input, 0, 2)
                                : input.ConsumeIntegralInRange<int>(0, 2);
            scan->groupRange[g] = groupRange[g];
            groupsValid = groupsValid && groupRange[g] >= 0 && groupRange[g] <= 2;
        }
        fill(input, tables.offsets.as<RangeOffsetTable>()->selectedOnly != 0, !groupsValid);
    }

    // A block operation refuses a list longer than 1024 entries or a group range outside 0..2.
    bool refused() const { return listTooLong() || !groupsValid; }

    const RangeOffsetTable* offsetTable() { return tables.offsets.as<RangeOffsetTable>(); }
    const RangeGainTable* gainTable() { return tables.gains.as<RangeGainTable>(); }
    const RangeScanList* list() { return FrameBlock::list<RangeScanList>(); }
    const RangeScanList* selection() { return FrameBlock::selection<RangeScanList>(); }

    int32_t tagOf(uint32_t word) const { return tag18(word); }
    // Each channel in the range of its group, c mod 4.
    double exactValue(uint32_t word, int32_t channel) const {
        const int32_t code = code18(word);
        const int32_t range = groupRange[channel % 4];
        return static_cast<double>(code) * tables.gain(range, channel, code < 0) -
               tables.offset(range, channel);
    }
    float narrowedValue(uint32_t word, int32_t channel) const {
        const int32_t code = code18(word);
        const int32_t range = groupRange[channel % 4];
        const double gain = static_cast<float>(tables.gain(range, channel, code < 0));
        const double offset = static_cast<float>(tables.offset(range, channel));
        return static_cast<float>(static_cast<double>(code) * gain - offset);
    }
};

}  // namespace fuzzing
