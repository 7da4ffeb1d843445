// Frame transposition: a block of frames into one dense f64 array per channel, each channel in the
// range of its group. Every converted word's tag is checked against the scan list, whether or not
// its channel's array is wanted.
#include "range_block.h"

using namespace ostrel;

OSTREL_API int32_t OSTREL_CALL ostrelmMath_transposeResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* const* channelValues, int32_t frameCount, char* errorText) {
    using Convert = Conversion18<double>;
    return walkRangeBlock<double>(*offsetTable, *gainTable, *scanList, selection, rawWords,
                                  frameCount, errorText, [channelValues](Convert convert) {
                                      return TranspositionSink<kChannelCount, true, Convert>(
                                          channelValues, convert);
                                  });
}
