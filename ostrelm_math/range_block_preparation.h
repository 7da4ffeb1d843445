// What every block operation of ostrelm_math does before the walk: refuse group ranges that
// are no range, plan the frames and build the effective calibration table.
#pragma once

#include "frame_walk.h"
#include "range_calibration.h"
#include "small_blocks.h"

namespace ostrel {

// Prepares one block operation and hands it to `run(plan, table)`, which walks the block; Number is
// the precision of the effective table. The group ranges are checked on every call, before the
// block is known to be empty, since the table is built for all four groups whatever the block
// holds.
template <class Number, class Run>
int32_t runRangeBlock(const RangeOffsetTable& offsets, const RangeGainTable& gains,
                      const RangeScanList& scanList, const RangeScanList* selection,
                      int32_t frameCount, Run run) {
    GroupRanges ranges;
    if (!groupRangesOf(scanList, ranges)) return InvalidArgumentError;
    FramePlan<PairedFrame, RangeScanList> plan;
    const PlanResult planned =
        makeFramePlan(plan, scanList, selection, offsets.selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const ChannelTable<Number> table = effectiveTableOf<Number>(offsets, gains, ranges);
    return run(plan, table);
}

// A small block (small_blocks.h) from the records into the sink that `sinkOf(calibrator)` makes,
// after the same check of the group ranges.
template <class Number, class SinkOf>
int32_t walkSmallRangeBlock(const RangeOffsetTable& offsets, const RangeGainTable& gains,
                            const RangeScanList& scanList, const RangeScanList* selection,
                            const uint32_t* words, int32_t frameCount, char* errorText,
                            SinkOf sinkOf) {
    GroupRanges ranges;
    if (!groupRangesOf(scanList, ranges)) return InvalidArgumentError;
    auto sink = sinkOf(RangeRecordCalibrator<Number>(offsets, gains, ranges));
    return walkSmallBlock<Word18, PairedFrame>(scanList, selection, offsets.selectedOnly != 0,
                                               words, frameCount, errorText, sink);
}

}  // namespace ostrel
