// The block operations of ostrelm_math at a chosen instruction-set level. Each export runs
// its operation at the fastest level the machine offers; the kernel tests run every level the
// machine can run and hold the vector ones to the scalar walk. Outputs of `streamFrom` bytes or
// more are written with non-temporal stores (the exports' kStreamingBytes unless a test asks
// otherwise).
#pragma once

#include "ostrelm_math.h"
#include "output_streaming.h"
#include "vector_level.h"

namespace ostrel {

int32_t rangeTranslateResultsAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                const RangeGainTable* gainTable, const RangeScanList* scanList,
                                const RangeScanList* selection, const uint32_t* rawWords,
                                double* values, int32_t frameCount, char* errorText,
                                uint64_t streamFrom = kStreamingBytes);
int32_t rangeTranslateResultsAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                const RangeGainTable* gainTable, const RangeScanList* scanList,
                                const RangeScanList* selection, const uint32_t* rawWords,
                                float* values, int32_t frameCount, char* errorText,
                                uint64_t streamFrom = kStreamingBytes);
// A small block (small_blocks.h, at most kSmallVectorTranslationWords words) as the exports
// convert it: its vector form at AVX2 and AVX-512 where it takes the block, otherwise the walk from
// the records or, past kSmallTranslationWords words, the prepared block at the same level.
int32_t rangeTranslateSmallBlockAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                   const RangeGainTable* gainTable, const RangeScanList* scanList,
                                   const RangeScanList* selection, const uint32_t* rawWords,
                                   double* values, int32_t frameCount, char* errorText);
int32_t rangeTranslateSmallBlockAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                   const RangeGainTable* gainTable, const RangeScanList* scanList,
                                   const RangeScanList* selection, const uint32_t* rawWords,
                                   float* values, int32_t frameCount, char* errorText);
int32_t rangeTransposeResultsAt(VectorLevel level, const RangeOffsetTable* offsetTable,
                                const RangeGainTable* gainTable, const RangeScanList* scanList,
                                const RangeScanList* selection, const uint32_t* rawWords,
                                double* const* channelValues, int32_t frameCount, char* errorText,
                                uint64_t streamFrom = kStreamingBytes);

}  // namespace ostrel
