// Conversion of one code of one channel in a range the caller names.
#include <limits>

#include "float_modes.h"
#include "range_calibration.h"

using namespace ostrel;

// Converts one code with the offset and gain of the given range and channel, or returns NaN for an
// index out of bounds, since the double result leaves no place for a status.
OSTREL_API double OSTREL_CALL ostrelmMath_cod2val(const RangeOffsetTable* offsetTable,
                                                  const RangeGainTable* gainTable,
                                                  int32_t rangeIndex, uint32_t codeWord,
                                                  int32_t channelIndex) {
    return inLibraryFloatModes([&] {
        if (!isRange(rangeIndex) || channelIndex < 0 || channelIndex >= kChannelCount)
            return std::numeric_limits<double>::quiet_NaN();
        // Only the code bits are taken from codeWord; its tag is not compared with channelIndex.
        return convertCode(Word18::code(codeWord),
                           rangeCalibrationOf(*offsetTable, *gainTable, rangeIndex, channelIndex));
    });
}
