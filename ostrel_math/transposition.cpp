// Frame transposition: a block of frames into one dense f64 array per channel. The channel comes
// from the scan list alone; tags are not compared, so errorText is never used.
#include "block_kernels.h"
#include "block_operations.h"
#include "channel_table.h"
#include "frame_walk.h"

using namespace ostrel;

int32_t ostrel::transposeResultsAt(VectorLevel level, const CalibrationSet* calibration,
                                   const ScanList* scanList, const ScanList* selection,
                                   const uint32_t* rawWords, double* const* channelValues,
                                   int32_t frameCount) {
    using Plan = FramePlan<PairedFrame, ScanList>;
    Plan plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const ChannelTable table = channelTableOf(*calibration, false);
    TranspositionSink<kChannelCount, false, TableConversion> sink(channelValues,
                                                                  TableConversion{&table});
    if (kernelLevel(level) == VectorLevel::Scalar)
        return walkFrames<Word24>(plan, rawWords, frameCount, nullptr, sink);

    PositionTable<Plan::kMaxPositions> positions;
    fillPositionTable<Word24>(positions, plan, kChannelCount,
                      [&](int32_t channel) { return table.channel[channel]; });
    ScatterPlan<Plan::kMaxPositions, kChannelCount> scatter;
    fillScatterPlan(scatter, plan, sink.cursor);
    return transposeAtLevel<Word24, false>(level, positions, scatter, rawWords, frameCount,
                                           sink.cursor, nullptr);
}

OSTREL_API int32_t OSTREL_CALL
ostrelMath_transposeResults(const CalibrationSet* calibration, const ScanList* scanList,
                            const ScanList* selection, const uint32_t* rawWords,
                            double* const* channelValues, int32_t frameCount, char* /*errorText*/) {
    return transposeResultsAt(fastestLevel(), calibration, scanList, selection, rawWords,
                              channelValues, frameCount);
}
