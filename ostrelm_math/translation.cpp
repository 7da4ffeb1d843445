// Frame translation: a block of frames into one value per word, f64 or f32, each channel in the
// range of its group.
#include "frame_walk.h"
#include "range_calibration.h"

using namespace ostrel;

namespace {

template <class Value>
int32_t translate(const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
                  const RangeScanList* scanList, const RangeScanList* selection,
                  const uint32_t* rawWords, Value* values, int32_t frameCount, char* errorText) {
    GroupRanges ranges;
    if (!groupRangesOf(*scanList, ranges)) return InvalidArgumentError;
    FramePlan<PairedFrame, RangeScanList> plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, offsetTable->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    // The f32 translation rounds the effective calibration to f32 before the arithmetic.
    const ChannelTable<Value> table = effectiveTableOf<Value>(*offsetTable, *gainTable, ranges);
    TranslationSink<Value, Conversion18<Value>> sink{values, Conversion18<Value>{&table}};
    return walkFrames<Word18>(plan, rawWords, frameCount, errorText, sink);
}

}  // namespace

OSTREL_API int32_t OSTREL_CALL ostrelmMath_translateResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* values, int32_t frameCount, char* errorText) {
    return translate(offsetTable, gainTable, scanList, selection, rawWords, values, frameCount,
                     errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelmMath_translateResultsFloat(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    float* values, int32_t frameCount, char* errorText) {
    return translate(offsetTable, gainTable, scanList, selection, rawWords, values, frameCount,
                     errorText);
}
