// What every block operation of the second library does around its output: refuse group ranges
// that are no range, plan the frames, build the effective calibration table and walk the block.
#pragma once

#include "frame_walk.h"
#include "range_calibration.h"

namespace ostrel {

// Runs one block operation with the sink that `makeSink(conversion)` gives; Number is the
// precision of the effective table. The group ranges are checked on every call, before the block
// is known to be empty, since the table is built for all four groups whatever the block holds.
template <class Number, class MakeSink>
int32_t walkRangeBlock(const RangeOffsetTable& offsets, const RangeGainTable& gains,
                       const RangeScanList& scanList, const RangeScanList* selection,
                       const uint32_t* rawWords, int32_t frameCount, char* errorText,
                       MakeSink makeSink) {
    GroupRanges ranges;
    if (!groupRangesOf(scanList, ranges)) return InvalidArgumentError;
    FramePlan<PairedFrame, RangeScanList> plan;
    const PlanResult planned =
        makeFramePlan(plan, scanList, selection, offsets.selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const ChannelTable<Number> table = effectiveTableOf<Number>(offsets, gains, ranges);
    auto sink = makeSink(Conversion18<Number>{&table});
    return walkFrames<Word18>(plan, rawWords, frameCount, errorText, sink);
}

}  // namespace ostrel
