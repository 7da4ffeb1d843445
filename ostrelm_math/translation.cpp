// Frame translation: a block of frames into one value per word, f64 or f32, each channel in the
// range of its group. The f32 translation rounds the effective calibration to f32 before the
// arithmetic.
#include "block_kernels.h"
#include "float_modes.h"
#include "ostrelm_math_at_level.h"
#include "range_block_preparation.h"

using namespace ostrel;

namespace {

template <class Value>
int32_t translate(VectorLevel level, const RangeOffsetTable* offsetTable,
                  const RangeGainTable* gainTable, const RangeScanList* scanList,
                  const RangeScanList* selection, const uint32_t* rawWords, Value* values,
                  int32_t frameCount, char* errorText, uint64_t streamFrom) {
    return runRangeBlock<Value>(*offsetTable, *gainTable, *scanList, selection, frameCount,
                                [&](const auto& plan, const auto& table) {
                                    return translateBlock<Word18>(level, plan, table, rawWords,
                                                                  values, frameCount, errorText,
                                                                  streamFrom);
                                });
}

template <class Value>
int32_t translateExported(const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
                          const RangeScanList* scanList, const RangeScanList* selection,
                          const uint32_t* rawWords, Value* values, int32_t frameCount,
                          char* errorText) {
    return inLibraryFloatModes([&] {
        if (isSmallBlock<PairedFrame>(*scanList, frameCount, kSmallTranslationWords))
            return walkSmallRangeBlock<Value>(
                *offsetTable, *gainTable, *scanList, selection, rawWords, frameCount, errorText,
                [&](auto calibrator) {
                    return TranslationSink<Value, decltype(calibrator)>{values, calibrator};
                });
        return rangeTranslateResultsAt(fastestLevel(), offsetTable, gainTable, scanList, selection,
                                       rawWords, values, frameCount, errorText);
    });
}

}  // namespace

int32_t ostrel::rangeTranslateResultsAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                        const RangeGainTable* gainTable,
                                        const RangeScanList* scanList,
                                        const RangeScanList* selection, const uint32_t* rawWords,
                                        double* values, int32_t frameCount, char* errorText,
                                        uint64_t streamFrom) {
    return translate(level, offsetTable, gainTable, scanList, selection, rawWords, values,
                     frameCount, errorText, streamFrom);
}

int32_t ostrel::rangeTranslateResultsAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                        const RangeGainTable* gainTable,
                                        const RangeScanList* scanList,
                                        const RangeScanList* selection, const uint32_t* rawWords,
                                        float* values, int32_t frameCount, char* errorText,
                                        uint64_t streamFrom) {
    return translate(level, offsetTable, gainTable, scanList, selection, rawWords, values,
                     frameCount, errorText, streamFrom);
}

OSTREL_API int32_t OSTREL_CALL ostrelmMath_translateResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* values, int32_t frameCount, char* errorText) {
    return translateExported(offsetTable, gainTable, scanList, selection, rawWords, values,
                             frameCount, errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelmMath_translateResultsFloat(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    float* values, int32_t frameCount, char* errorText) {
    return translateExported(offsetTable, gainTable, scanList, selection, rawWords, values,
                             frameCount, errorText);
}
