// Frame transposition: a block of frames into one dense f64 array per channel, each channel in the
// range of its group. Every converted word's tag is checked against the scan list, whether or not
// its channel's array is wanted.
#include "block_kernels.h"
#include "float_modes.h"
#include "ostrelm_math_at_level.h"
#include "range_block_preparation.h"

using namespace ostrel;

// Takes the vector level and the streaming threshold from its caller, so one block can be run at a
// chosen level. At the vector levels, output totalling streamFrom bytes or more is streamed only
// if each channel occurs at most once a frame and the written arrays are 8-byte aligned and don't
// overlap.
int32_t ostrel::rangeTransposeResultsAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                        const RangeGainTable* gainTable,
                                        const RangeScanList* scanList,
                                        const RangeScanList* selection, const uint32_t* rawWords,
                                        double* const* channelValues, int32_t frameCount,
                                        char* errorText, uint64_t streamFrom) {
    return runRangeBlock<double>(*offsetTable, *gainTable, *scanList, selection, frameCount,
                                 [&](const auto& plan, const auto& table) {
                                     // With true, a vector level checks a chunk's tags before
                                     // storing its values; a failing chunk is replayed by the
                                     // scalar walk, so values before the bad word are still
                                     // delivered.
                                     return transposeBlock<Word18, true>(
                                         level, plan, table, rawWords, channelValues, frameCount,
                                         errorText, streamFrom);
                                 });
}

OSTREL_API int32_t OSTREL_CALL ostrelmMath_transposeResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* const* channelValues, int32_t frameCount, char* errorText) {
    // Both routes stay inside this callback, so small and large blocks compute under the same
    // floating-point modes.
    return inLibraryFloatModes([&] {
        if (isSmallBlock<PairedFrame>(*scanList, frameCount, kSmallTranspositionWords))
            return walkSmallRangeBlock<double>(
                *offsetTable, *gainTable, *scanList, selection, rawWords, frameCount, errorText,
                [&](auto calibrator) {
                    // This true must match the one given to transposeBlock, or tag checking would
                    // depend on block size.
                    return TranspositionSink<kChannelCount, true, decltype(calibrator)>(
                        channelValues, calibrator);
                });
        // No streamFrom is passed, so the declaration's default threshold applies.
        return rangeTransposeResultsAt(fastestLevel(), offsetTable, gainTable, scanList, selection,
                                       rawWords, channelValues, frameCount, errorText);
    });
}
