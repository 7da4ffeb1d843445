// Frame translation: a block of frames into one value per word, f64 or f32.
#include "block_kernels.h"
#include "float_modes.h"
#include "frame_walk.h"
#include "main_calibration.h"
#include "ostrel_math_at_level.h"
#include "small_blocks.h"

using namespace ostrel;

namespace {

// Turns a block of raw words into one value per word, where Value sets both the output type and
// the precision of the calibration. The exports enter the library's float modes and then split by
// block size. Small blocks go through translateSmall, which reads the calibration record word by
// word, and larger ones reach translate, which needs a Ready frame plan before it gathers the
// channel table and runs the block kernel. translateSmall hands translate on as its fallback, so
// the prepared path can serve small blocks too. The At functions enter the same templates at a
// level the caller names and leave the float modes to that caller.
template <class Value>
int32_t translate(VectorLevel level, const CalibrationSet* calibration, const ScanList* scanList,
                  const ScanList* selection, const uint32_t* rawWords, Value* values,
                  int32_t frameCount, char* errorText, uint64_t streamFrom) {
    FramePlan<PairedFrame, ScanList> plan;
    // Any nonzero selectedOnly counts as true. The selection is passed on as a pointer and not
    // read here, while scanList and calibration are dereferenced at once and must not be null.
    const PlanResult planned =
        makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0, frameCount);
    // Leaves before the table is gathered and before this function hands values to a kernel.
    // statusOf decides what the caller sees for each plan result.
    if (planned != PlanResult::Ready) return statusOf(planned);

    // The f32 translation rounds the calibration to f32 before the arithmetic.
    const ChannelTable<Value> table = channelTableOf<Value>(*calibration);
    // Word24 tells the kernel where tag and code lie. For the word 0x18FFFFFF the tag is 3 (the
    // top five bits) and the code is -1 (24 one bits, sign-extended).
    return translateBlock<Word24>(level, plan, table, rawWords, values, frameCount, errorText,
                                  streamFrom);
}

// A small block, from the records: the f32 variant rounds each word's calibration as the table
// would.
template <class Value>
int32_t translateSmall(VectorLevel level, const CalibrationSet* calibration,
                       const ScanList* scanList, const ScanList* selection,
                       const uint32_t* rawWords, Value* values, int32_t frameCount,
                       char* errorText) {
    // The calibrator holds only a pointer to the record, so nothing is gathered up front. The
    // closing lambda is the prepared path, for blocks past kSmallTranslationWords that the vector
    // form does not take.
    return translateSmallBlock<Word24>(
        level, *scanList, selection, calibration->selectedOnly != 0,
        MainRecordCalibrator<Value>{calibration}, rawWords, values, frameCount, errorText, [&] {
            // Keeps the caller's level, so a test of one level is not answered by another.
            // translate has no default for streamFrom, hence the explicit kStreamingBytes.
            return translate(level, calibration, scanList, selection, rawWords, values, frameCount,
                             errorText, kStreamingBytes);
        });
}

// Shared body of both exports, with Value deduced from the output pointer. The choice of path sits
// inside the float-mode wrapper so that both paths compute under the same modes.
template <class Value>
int32_t translateExported(const CalibrationSet* calibration, const ScanList* scanList,
                          const ScanList* selection, const uint32_t* rawWords, Value* values,
                          int32_t frameCount, char* errorText) {
    return inLibraryFloatModes([=] {
        // This is the wider of the two translation limits, the one for the vector form; the
        // narrower kSmallTranslationWords matters only further in.
        if (isSmallBlock<PairedFrame>(*scanList, frameCount, kSmallVectorTranslationWords))
            return translateSmall(fastestLevel(), calibration, scanList, selection, rawWords,
                                  values, frameCount, errorText);
        // The type of values picks the f64 or f32 overload, and streamFrom takes its default from
        // the header.
        return translateResultsAt(fastestLevel(), calibration, scanList, selection, rawWords,
                                  values, frameCount, errorText);
    });
}

}  // namespace

// Makes no size test of its own: the caller keeps to the limit given in the header.
int32_t ostrel::translateSmallBlockAt(VectorLevel level, const CalibrationSet* calibration,
                                      const ScanList* scanList, const ScanList* selection,
                                      const uint32_t* rawWords, double* values, int32_t frameCount,
                                      char* errorText) {
    return translateSmall(level, calibration, scanList, selection, rawWords, values, frameCount,
                          errorText);
}

// Value becomes float here, so gain and offset are narrowed before valueOf uses them.
int32_t ostrel::translateSmallBlockAt(VectorLevel level, const CalibrationSet* calibration,
                                      const ScanList* scanList, const ScanList* selection,
                                      const uint32_t* rawWords, float* values, int32_t frameCount,
                                      char* errorText) {
    return translateSmall(level, calibration, scanList, selection, rawWords, values, frameCount,
                          errorText);
}

// Takes the prepared path whatever the block's size, which lets a caller run it on blocks the
// exports would treat as small.
int32_t ostrel::translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                                   const ScanList* scanList, const ScanList* selection,
                                   const uint32_t* rawWords, double* values, int32_t frameCount,
                                   char* errorText, uint64_t streamFrom) {
    return translate(level, calibration, scanList, selection, rawWords, values, frameCount,
                     errorText, streamFrom);
}

// streamFrom counts bytes, not values: a limit of 4096 is reached by 1024 floats here but by 512
// doubles in the overload above.
int32_t ostrel::translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                                   const ScanList* scanList, const ScanList* selection,
                                   const uint32_t* rawWords, float* values, int32_t frameCount,
                                   char* errorText, uint64_t streamFrom) {
    return translate(level, calibration, scanList, selection, rawWords, values, frameCount,
                     errorText, streamFrom);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_translateResults(const CalibrationSet* calibration,
                                                           const ScanList* scanList,
                                                           const ScanList* selection,
                                                           const uint32_t* rawWords, double* values,
                                                           int32_t frameCount, char* errorText) {
    return translateExported(calibration, scanList, selection, rawWords, values, frameCount,
                             errorText);
}

OSTREL_API int32_t OSTREL_CALL ostrelMath_translateResultsFloat(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, float* values, int32_t frameCount, char* errorText) {
    return translateExported(calibration, scanList, selection, rawWords, values, frameCount,
                             errorText);
}
