// Frame translation: a block of frames into one value per word, f64 or f32, each channel in the
// range of its group. The f32 translation rounds the effective calibration to f32 before the
// arithmetic.
#include "block_kernels.h"
#include "float_modes.h"
#include "ostrelm_math_at_level.h"
#include "range_block_preparation.h"

using namespace ostrel;

namespace {

// Turns a block of raw words into one value per word, with each channel calibrated in the range
// its group has in the scan list. The exports enter the library's float modes and split by block
// size: small blocks go to translateSmall, which reads the calibration records word by word, and
// larger ones to translate, which has runRangeBlock check the ranges, plan the frames and build
// the effective table before the kernel runs. Both paths refuse a bad group range before they
// touch the records' numbers, and translateSmall can fall back on translate.
template <class Value>
int32_t translate(VectorLevel level, const RangeOffsetTable* offsetTable,
                  const RangeGainTable* gainTable, const RangeScanList* scanList,
                  const RangeScanList* selection, const uint32_t* rawWords, Value* values,
                  int32_t frameCount, char* errorText, uint64_t streamFrom) {
    // The lambda runs only once the ranges have passed and the plan is Ready; otherwise
    // runRangeBlock returns the status itself and values is not handed to a kernel.
    return runRangeBlock<Value>(*offsetTable, *gainTable, *scanList, selection, frameCount,
                                [&](const auto& plan, const auto& table) {
                                    // The plan and table belong to runRangeBlock and are borrowed
                                    // by reference, so they are good only for the length of this
                                    // call.
                                    return translateBlock<Word18>(level, plan, table, rawWords,
                                                                  values, frameCount, errorText,
                                                                  streamFrom);
                                });
}

// A small block, from the records, after the same check of the group ranges: the f32 variant
// rounds each word's calibration as the table would.
template <class Value>
int32_t translateSmall(VectorLevel level, const RangeOffsetTable* offsetTable,
                       const RangeGainTable* gainTable, const RangeScanList* scanList,
                       const RangeScanList* selection, const uint32_t* rawWords, Value* values,
                       int32_t frameCount, char* errorText) {
    GroupRanges ranges;
    // Must come before the calibrator is built, which packs each range as range * 32 into a byte.
    // A range of 3 would give 96 and so point past the 3 × 32 numbers of the records. An empty
    // block with a bad range is refused here as well, as it is on the prepared path.
    if (!groupRangesOf(*scanList, ranges)) return InvalidArgumentError;
    // The calibrator finds a channel's row from the packed ranges. With group ranges 2, 0, 1, 0
    // the packed bytes are 64, 0, 32, 0; channel 6 is in group 2, so its index is 32 + 6 = 38,
    // which is channel 6 in range 1.
    return translateSmallBlock<Word18>(
        level, *scanList, selection, offsetTable->selectedOnly != 0,
        RangeRecordCalibrator<Value>(*offsetTable, *gainTable, ranges), rawWords, values,
        frameCount, errorText, [&] {
            // The prepared path at the same level, for blocks past kSmallTranslationWords that the
            // vector form does not take. It starts from the scan list again, so the ranges are
            // read and checked a second time.
            return translate(level, offsetTable, gainTable, scanList, selection, rawWords, values,
                             frameCount, errorText, kStreamingBytes);
        });
}

// Shared body of both exports, with Value deduced from the output pointer. The lambda copies the
// pointers, not the records, so these must stay valid and unchanged until the call returns.
template <class Value>
int32_t translateExported(const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
                          const RangeScanList* scanList, const RangeScanList* selection,
                          const uint32_t* rawWords, Value* values, int32_t frameCount,
                          char* errorText) {
    return inLibraryFloatModes([=] {
        // Only the scan list and frame count decide the path. The group ranges are not looked at
        // yet, since each path checks them itself.
        if (isSmallBlock<PairedFrame>(*scanList, frameCount, kSmallVectorTranslationWords))
            return translateSmall(fastestLevel(), offsetTable, gainTable, scanList, selection,
                                  rawWords, values, frameCount, errorText);
        // streamFrom is left to the header's default, kStreamingBytes, the same value the small
        // path's fallback passes.
        return rangeTranslateResultsAt(fastestLevel(), offsetTable, gainTable, scanList, selection,
                                       rawWords, values, frameCount, errorText);
    });
}

}  // namespace

// Leaves the float modes and the size limit to the caller, but still checks the group ranges
// through translateSmall.
int32_t ostrel::rangeTranslateSmallBlockAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                           const RangeGainTable* gainTable,
                                           const RangeScanList* scanList,
                                           const RangeScanList* selection, const uint32_t* rawWords,
                                           double* values, int32_t frameCount, char* errorText) {
    return translateSmall(level, offsetTable, gainTable, scanList, selection, rawWords, values,
                          frameCount, errorText);
}

// Value becomes float, so the calibrator narrows gain and offset for each word just as
// effectiveTableOf does for the table.
int32_t ostrel::rangeTranslateSmallBlockAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                           const RangeGainTable* gainTable,
                                           const RangeScanList* scanList,
                                           const RangeScanList* selection, const uint32_t* rawWords,
                                           float* values, int32_t frameCount, char* errorText) {
    return translateSmall(level, offsetTable, gainTable, scanList, selection, rawWords, values,
                          frameCount, errorText);
}

// Goes to the prepared path whatever the block's size, at the caller's level and streaming limit.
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
