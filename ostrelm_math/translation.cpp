// Frame translation: a block of frames into one value per word, f64 or f32, each channel in the
// range of its group. The f32 translation rounds the effective calibration to f32 before the
// arithmetic.
#include "range_block.h"

using namespace ostrel;

namespace {

template <class Value>
int32_t translate(const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
                  const RangeScanList* scanList, const RangeScanList* selection,
                  const uint32_t* rawWords, Value* values, int32_t frameCount, char* errorText) {
    using Convert = Conversion18<Value>;
    return walkRangeBlock<Value>(*offsetTable, *gainTable, *scanList, selection, rawWords,
                                 frameCount, errorText, [values](Convert convert) {
                                     return TranslationSink<Value, Convert>{values, convert};
                                 });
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
