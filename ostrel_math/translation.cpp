// Frame translation: a block of frames into one value per word, f64 or f32.
#include "block_kernels.h"
#include "block_operations.h"
#include "channel_table.h"
#include "frame_walk.h"

using namespace ostrel;

namespace {

template <class Value>
int32_t translate(VectorLevel level, const CalibrationSet* calibration, const ScanList* scanList,
                  const ScanList* selection, const uint32_t* rawWords, Value* values,
                  int32_t frameCount, char* errorText) {
    using Plan = FramePlan<PairedFrame, ScanList>;
    Plan plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const bool narrow = std::is_same_v<Value, float>;
    const ChannelTable table = channelTableOf(*calibration, narrow);
    if (kernelLevel(level) == VectorLevel::Scalar) {
        TranslationSink<Value, TableConversion> sink{values, TableConversion{&table}};
        return walkFrames<Word24>(plan, rawWords, frameCount, errorText, sink);
    }
    PositionTable<Plan::kMaxPositions> positions;
    fillPositionTable<Word24>(positions, plan, kChannelCount,
                      [&](int32_t channel) { return table.channel[channel]; });
    return translateAtLevel<Word24>(level, positions, rawWords, values, frameCount, errorText);
}

}  // namespace

int32_t ostrel::translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                                   const ScanList* scanList, const ScanList* selection,
                                   const uint32_t* rawWords, double* values, int32_t frameCount,
                                   char* errorText) {
    return translate(level, calibration, scanList, selection, rawWords, values, frameCount,
                     errorText);
}

int32_t ostrel::translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                                   const ScanList* scanList, const ScanList* selection,
                                   const uint32_t* rawWords, float* values, int32_t frameCount,
                                   char* errorText) {
    return translate(level, calibration, scanList, selection, rawWords, values, frameCount,
                     errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_translateResults(const CalibrationSet* calibration,
                                                           const ScanList* scanList,
                                                           const ScanList* selection,
                                                           const uint32_t* rawWords, double* values,
                                                           int32_t frameCount, char* errorText) {
    return translateResultsAt(fastestLevel(), calibration, scanList, selection, rawWords, values,
                              frameCount, errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_translateResultsFloat(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, float* values, int32_t frameCount, char* errorText) {
    return translateResultsAt(fastestLevel(), calibration, scanList, selection, rawWords, values,
                              frameCount, errorText);
}
