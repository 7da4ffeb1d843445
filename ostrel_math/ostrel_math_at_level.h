// The block operations of ostrel_math at a chosen instruction-set level. Each export runs its
// operation at the fastest level the machine offers; the kernel tests run every level the machine
// can run and hold the vector ones to the scalar walk. Outputs of `streamFrom` bytes or more are
// written with non-temporal stores (the exports' kStreamingBytes unless a test asks otherwise).
#pragma once

#include "ostrel_math.h"
#include "output_streaming.h"
#include "vector_level.h"

namespace ostrel {

int32_t translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                           const ScanList* scanList, const ScanList* selection,
                           const uint32_t* rawWords, double* values, int32_t frameCount,
                           char* errorText, uint64_t streamFrom = kStreamingBytes);
int32_t translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                           const ScanList* scanList, const ScanList* selection,
                           const uint32_t* rawWords, float* values, int32_t frameCount,
                           char* errorText, uint64_t streamFrom = kStreamingBytes);
// A small block (small_blocks.h, at most kSmallVectorTranslationWords words) as the exports
// convert it: its vector form at AVX2 and AVX-512 where it takes the block, otherwise the walk from
// the records or, past kSmallTranslationWords words, the prepared block at the same level.
int32_t translateSmallBlockAt(VectorLevel level, const CalibrationSet* calibration,
                              const ScanList* scanList, const ScanList* selection,
                              const uint32_t* rawWords, double* values, int32_t frameCount,
                              char* errorText);
int32_t translateSmallBlockAt(VectorLevel level, const CalibrationSet* calibration,
                              const ScanList* scanList, const ScanList* selection,
                              const uint32_t* rawWords, float* values, int32_t frameCount,
                              char* errorText);
int32_t transposeResultsAt(VectorLevel level, const CalibrationSet* calibration,
                           const ScanList* scanList, const ScanList* selection,
                           const uint32_t* rawWords, double* const* channelValues,
                           int32_t frameCount, uint64_t streamFrom = kStreamingBytes);

// The LYRA module's: its f64 translation streams as the others do (from a 16-byte boundary on);
// its f32 translation and its transposition, whose divisions and not the memory bound them, keep
// ordinary stores.
int32_t lyraTranslateResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                               const LyraCalibrationSet* calibration, const ScanList* scanList,
                               const ScanList* selection, const uint32_t* rawWords, double* values,
                               int32_t frameCount, char* errorText,
                               uint64_t streamFrom = kStreamingBytes);
int32_t lyraTranslateResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                               const LyraCalibrationSet* calibration, const ScanList* scanList,
                               const ScanList* selection, const uint32_t* rawWords, float* values,
                               int32_t frameCount, char* errorText,
                               uint64_t streamFrom = kStreamingBytes);
int32_t lyraTransposeResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                               const LyraCalibrationSet* calibration, const ScanList* scanList,
                               const ScanList* selection, const uint32_t* rawWords,
                               double* const* channelValues, int32_t frameCount, char* errorText);

}  // namespace ostrel
