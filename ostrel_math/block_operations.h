// The block operations of the first library at a chosen instruction-set level. Each export runs its
// operation at the fastest level the machine offers; the kernel tests run every level the machine
// can run and hold the vector ones to the scalar walk.
#pragma once

#include "ostrel_math.h"
#include "vector_level.h"

namespace ostrel {

int32_t translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                           const ScanList* scanList, const ScanList* selection,
                           const uint32_t* rawWords, double* values, int32_t frameCount,
                           char* errorText);
int32_t translateResultsAt(VectorLevel level, const CalibrationSet* calibration,
                           const ScanList* scanList, const ScanList* selection,
                           const uint32_t* rawWords, float* values, int32_t frameCount,
                           char* errorText);
int32_t transposeResultsAt(VectorLevel level, const CalibrationSet* calibration,
                           const ScanList* scanList, const ScanList* selection,
                           const uint32_t* rawWords, double* const* channelValues,
                           int32_t frameCount);

// The LYRA module's: at AVX2 the vector form, at every other level the scalar walk.
int32_t lyraTranslateResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                               const LyraCalibrationSet* calibration, const ScanList* scanList,
                               const ScanList* selection, const uint32_t* rawWords, double* values,
                               int32_t frameCount, char* errorText);
int32_t lyraTranslateResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                               const LyraCalibrationSet* calibration, const ScanList* scanList,
                               const ScanList* selection, const uint32_t* rawWords, float* values,
                               int32_t frameCount, char* errorText);
int32_t lyraTransposeResultsAt(VectorLevel level, const LinearityTable* linearityTable,
                               const LyraCalibrationSet* calibration, const ScanList* scanList,
                               const ScanList* selection, const uint32_t* rawWords,
                               double* const* channelValues, int32_t frameCount, char* errorText);

}  // namespace ostrel
