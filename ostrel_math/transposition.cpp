// Frame transposition: a block of frames into one dense f64 array per channel. The channel comes
// from the scan list alone; tags are not compared, so errorText is never used.
#include "block_kernels.h"
#include "float_modes.h"
#include "frame_walk.h"
#include "main_calibration.h"
#include "ostrel_math_at_level.h"
#include "small_blocks.h"

using namespace ostrel;

// Spreads a block's values over one f64 array per channel. The export enters the library's float
// modes and picks a path by size: a small block is walked straight from the calibration record
// into a sink, while a larger one goes to transposeResultsAt, which needs a Ready plan before it
// gathers the channel table and runs the kernel.
int32_t ostrel::transposeResultsAt(VectorLevel level, const CalibrationSet* calibration,
                                   const ScanList* scanList, const ScanList* selection,
                                   const uint32_t* rawWords, double* const* channelValues,
                                   int32_t frameCount, uint64_t streamFrom) {
    FramePlan<PairedFrame, ScanList> plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const ChannelTable<double> table = channelTableOf<double>(*calibration);
    // With tags not compared there is no message to write, so nullptr takes the place of the error
    // text.
    return transposeBlock<Word24, false>(level, plan, table, rawWords, channelValues, frameCount,
                                         nullptr, streamFrom);
}

OSTREL_API int32_t OSTREL_CALL
ostrelMath_transposeResults(const CalibrationSet* calibration, const ScanList* scanList,
                            const ScanList* selection, const uint32_t* rawWords,
                            double* const* channelValues, int32_t frameCount, char* /*errorText*/) {
    return inLibraryFloatModes([&] {
        // Transposition has its own size limit, separate from the translation ones, and its small
        // path takes no vector level.
        if (isSmallBlock<PairedFrame>(*scanList, frameCount, kSmallTranspositionWords)) {
            // The false must agree with the one given to transposeBlock, or the outcome would
            // depend on the block's size.
            TranspositionSink<kChannelCount, false, MainRecordCalibrator<double>> sink(
                channelValues, {calibration});
            return walkSmallBlock<Word24, PairedFrame>(*scanList, selection,
                                                       calibration->selectedOnly != 0, rawWords,
                                                       frameCount, nullptr, sink);
        }
        return transposeResultsAt(fastestLevel(), calibration, scanList, selection, rawWords,
                                  channelValues, frameCount);
    });
}
