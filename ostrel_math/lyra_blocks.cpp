// The LYRA module's block operations. They walk frames, select positions, check channels and write
// their output exactly as the main path's translation and transposition do; what differs is the
// frame shape (SingleFrame: one position per listA entry, listB never read) and the per-word
// calibrator (LyraCalibrator: one gain per channel and the linearity correction, instead of the
// GainPair table).
#include <type_traits>

#include "float_modes.h"
#include "frame_walk.h"
#include "kernel_set.h"
#include "lyra_calibrator.h"
#include "lyra_kernels.h"
#include "ostrel_math_at_level.h"
#include "small_blocks.h"

using namespace ostrel;

namespace {

template <class Plan>
bool everyConvertedEntryIsALyraChannel(const Plan& plan) {
    for (int32_t i = 0; i < plan.length; ++i) {
        const uint8_t channel = plan.channelAt(i);
        if (channel != kLeftOut && channel >= kLyraChannelCount) return false;
    }
    return true;
}

// A sink that writes nothing and notes whether any word it is given is refused.
template <class Accepts>
struct RefusalProbe {
    static constexpr bool kChecksChannel = true;
    Accepts accepts;
    bool refused = false;
    void skip(size_t) {}
    void convert(size_t, uint32_t word, int32_t channel) {
        if (!accepts(word, channel)) refused = true;
    }
};

// Whether the block converts, before any channel mismatch, a word that `accepts` refuses. It runs
// the same walk without output (the message, if any, goes to a scratch buffer), so it meets exactly
// the conversions the real walk would make. The common case needs no such pass: every converted
// entry a module channel and every code with a level.
template <class Plan, class Accepts>
bool convertsARefusedWord(const Plan& plan, const LyraCalibrator& calibrator,
                          const uint32_t* rawWords, int32_t frameCount, Accepts accepts) {
    if (calibrator.acceptsEveryCode() && everyConvertedEntryIsALyraChannel(plan)) return false;
    RefusalProbe<Accepts> probe{accepts};
    char scratch[OSTREL_MISMATCH_TEXT_SIZE];
    (void)walkFrames<Word24>(plan, rawWords, frameCount, scratch, probe);
    return probe.refused;
}

// The module translation as an operation for runAtLevel.
template <class Value>
struct LyraTranslation {
    const LyraPlan& plan;
    const LyraCalibrationSet& calibration;
    const LinearityTable* linearity;
    const LyraCalibrator& calibrator;
    const uint32_t* words;
    Value* values;
    int32_t frameCount;
    char* errorText;
    bool streaming;

    int32_t walk() const {
        TranslationSink<Value, LyraCalibrator> sink{values, calibrator};
        return walkFrames<Word24>(plan, words, frameCount, errorText, sink);
    }
#if OSTREL_X86_VECTORS
    template <class Lanes>
    int32_t run() const {
        return lyraTranslateWithLanes(Lanes{}, plan, calibration, linearity, calibrator, words,
                                      values, frameCount, errorText, streaming);
    }
#endif
};

// The module transposition as an operation for runAtLevel; `sink` holds the cursors.
template <class Sink>
struct LyraTransposition {
    const LyraPlan& plan;
    const LyraCalibrationSet& calibration;
    const LinearityTable* linearity;
    Sink& sink;
    const uint32_t* words;
    int32_t frameCount;
    char* errorText;

    int32_t walk() const { return walkFrames<Word24>(plan, words, frameCount, errorText, sink); }
#if OSTREL_X86_VECTORS
    template <class Lanes>
    int32_t run() const {
        return lyraTransposeWithLanes(Lanes{}, plan, calibration, linearity, sink, words,
                                      frameCount, errorText);
    }
#endif
};

// A small block (small_blocks.h) has its positions read from the records as the walk meets them
// (a RecordPlan) and goes through the walk; any other has them read once (a LyraPlan) and runs at
// `level`. Both make the same checks and refusals first.
using SmallLyraPlan = RecordPlan<SingleFrame, ScanList>;

template <class Plan, class Value>
int32_t translate(VectorLevel level, const LinearityTable* linearityTable,
                  const LyraCalibrationSet* calibration, const ScanList* scanList,
                  const ScanList* selection, const uint32_t* rawWords, Value* values,
                  int32_t frameCount, char* errorText, uint64_t streamFrom = kStreamingBytes) {
    Plan plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    // The f32 output rounds the f64 value once, when it is stored: the calibration is not narrowed.
    const LyraCalibrator calibrator(*calibration, linearityTable);
    const auto accepts = [&](uint32_t word, int32_t channel) {
        return calibrator.accepts(word, channel);
    };
    if (convertsARefusedWord(plan, calibrator, rawWords, frameCount, accepts))
        return InvalidArgumentError;
    if constexpr (std::is_same_v<Plan, SmallLyraPlan>) {
        TranslationSink<Value, LyraCalibrator> sink{values, calibrator};
        return walkFrames<Word24>(plan, rawWords, frameCount, errorText, sink);
    } else {
        // Streamed: an f64 output of streamFrom bytes or more on a 16-byte boundary.
        const uint64_t bytes = uint64_t{static_cast<uint32_t>(frameCount)} *
                               static_cast<uint64_t>(plan.length) * sizeof(Value);
        const bool streaming = sizeof(Value) == sizeof(double) && bytes >= streamFrom &&
                               reinterpret_cast<uintptr_t>(values) % 16 == 0;
        LyraTranslation<Value> operation{plan,   *calibration, linearityTable, calibrator, rawWords,
                                         values, frameCount,   errorText,      streaming};
        return runAtLevel(level, operation);
    }
}

// Unlike the main path's transposition, the module's checks every converted word's tag. Its status
// is that of its last conversion; the walk makes only conversions that `accepts` allows, and those
// all succeed, so a completed call returns 0.
template <class Plan>
int32_t transpose(VectorLevel level, const LinearityTable* linearityTable,
                  const LyraCalibrationSet* calibration, const ScanList* scanList,
                  const ScanList* selection, const uint32_t* rawWords, double* const* channelValues,
                  int32_t frameCount, char* errorText) {
    Plan plan;
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);

    const LyraCalibrator calibrator(*calibration, linearityTable);
    TranspositionSink<kLyraChannelCount, true, LyraCalibrator> sink(channelValues, calibrator);
    // A channel whose values are not wanted is not converted, so only a wanted one can be refused;
    // an entry beyond the module's channels has no array and is refused outright.
    const auto accepts = [&](uint32_t word, int32_t channel) {
        if (channel < 0 || channel >= kLyraChannelCount) return false;
        return sink.cursor[channel] == nullptr || calibrator.accepts(word, channel);
    };
    if (convertsARefusedWord(plan, calibrator, rawWords, frameCount, accepts))
        return InvalidArgumentError;
    if constexpr (std::is_same_v<Plan, SmallLyraPlan>) {
        return walkFrames<Word24>(plan, rawWords, frameCount, errorText, sink);
    } else {
        LyraTransposition<decltype(sink)> operation{plan,     *calibration, linearityTable, sink,
                                                    rawWords, frameCount,   errorText};
        return runAtLevel(level, operation);
    }
}

template <class Value>
int32_t translateExported(const LinearityTable* linearityTable,
                          const LyraCalibrationSet* calibration, const ScanList* scanList,
                          const ScanList* selection, const uint32_t* rawWords, Value* values,
                          int32_t frameCount, char* errorText) {
    return inLibraryFloatModes([&] {
        if (isSmallBlock<SingleFrame>(*scanList, frameCount, kSmallLyraBlockWords))
            return translate<SmallLyraPlan>(VectorLevel::Scalar, linearityTable, calibration,
                                            scanList, selection, rawWords, values, frameCount,
                                            errorText);
        return lyraTranslateResultsAt(fastestLevel(), linearityTable, calibration, scanList,
                                      selection, rawWords, values, frameCount, errorText);
    });
}

}  // namespace

int32_t ostrel::lyraTranslateResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                                       const LyraCalibrationSet* calibration,
                                       const ScanList* scanList, const ScanList* selection,
                                       const uint32_t* rawWords, double* values, int32_t frameCount,
                                       char* errorText, uint64_t streamFrom) {
    return translate<LyraPlan>(level, linearityTable, calibration, scanList, selection, rawWords,
                               values, frameCount, errorText, streamFrom);
}

int32_t ostrel::lyraTranslateResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                                       const LyraCalibrationSet* calibration,
                                       const ScanList* scanList, const ScanList* selection,
                                       const uint32_t* rawWords, float* values, int32_t frameCount,
                                       char* errorText, uint64_t streamFrom) {
    return translate<LyraPlan>(level, linearityTable, calibration, scanList, selection, rawWords,
                               values, frameCount, errorText, streamFrom);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_LYRAtranslateResults(
    const LinearityTable* linearityTable, const LyraCalibrationSet* calibration,
    const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords, double* values,
    int32_t frameCount, char* errorText) {
    return translateExported(linearityTable, calibration, scanList, selection, rawWords, values,
                             frameCount, errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_LYRAtranslateResultsFloat(
    const LinearityTable* linearityTable, const LyraCalibrationSet* calibration,
    const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords, float* values,
    int32_t frameCount, char* errorText) {
    return translateExported(linearityTable, calibration, scanList, selection, rawWords, values,
                             frameCount, errorText);
}

int32_t ostrel::lyraTransposeResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                                       const LyraCalibrationSet* calibration,
                                       const ScanList* scanList, const ScanList* selection,
                                       const uint32_t* rawWords, double* const* channelValues,
                                       int32_t frameCount, char* errorText) {
    return transpose<LyraPlan>(level, linearityTable, calibration, scanList, selection, rawWords,
                               channelValues, frameCount, errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_LYRAtransposeResults(
    const LinearityTable* linearityTable, const LyraCalibrationSet* calibration,
    const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords,
    double* const* channelValues, int32_t frameCount, char* errorText) {
    return inLibraryFloatModes([&] {
        if (isSmallBlock<SingleFrame>(*scanList, frameCount, kSmallLyraBlockWords))
            return transpose<SmallLyraPlan>(VectorLevel::Scalar, linearityTable, calibration,
                                            scanList, selection, rawWords, channelValues,
                                            frameCount, errorText);
        return lyraTransposeResultsAt(fastestLevel(), linearityTable, calibration, scanList,
                                      selection, rawWords, channelValues, frameCount, errorText);
    });
}
