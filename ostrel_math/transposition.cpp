// Frame transposition: a block of frames into one dense f64 array per channel. The channel comes
// from the scan list alone; tags are not compared, so errorText is never used.
#include "calibration_set.h"
#include "frame_walk.h"

using namespace ostrel;

OSTREL_API int32_t OSTREL_CALL
ostrelMath_transposeResults(const CalibrationSet* calibration, const ScanList* scanList,
                            const ScanList* selection, const uint32_t* rawWords,
                            double* const* channelValues, int32_t frameCount, char* /*errorText*/) {
    FramePlan<PairedFrame, ScanList> plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const ChannelTable<double> table = channelTableOf<double>(*calibration);
    TranspositionSink<kChannelCount, false, Conversion24<double>> sink(
        channelValues, Conversion24<double>{&table});
    return walkFrames<Word24>(plan, rawWords, frameCount, nullptr, sink);
}
