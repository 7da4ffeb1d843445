// Frame transposition: a block of frames into one dense f64 array per channel, each channel in the
// range of its group. Every converted word's tag is checked against the scan list, whether or not
// its channel's array is wanted.
#include "frame_walk.h"
#include "range_calibration.h"

using namespace ostrel;

OSTREL_API int32_t OSTREL_CALL ostrelmMath_transposeResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* const* channelValues, int32_t frameCount, char* errorText) {
    GroupRanges ranges;
    if (!groupRangesOf(*scanList, ranges)) return InvalidArgumentError;
    FramePlan<PairedFrame, RangeScanList> plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, offsetTable->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const ChannelTable<double> table = effectiveTableOf<double>(*offsetTable, *gainTable, ranges);
    TranspositionSink<kChannelCount, true, Conversion18<double>> sink(channelValues,
                                                                      Conversion18<double>{&table});
    return walkFrames<Word18>(plan, rawWords, frameCount, errorText, sink);
}
