// Conversion of one code of one channel.
#include <limits>

#include "float_modes.h"
#include "main_calibration.h"

using namespace ostrel;

// Converts one raw word to its channel's value within the library's float modes, taking the 24-bit
// code out of the word first.
OSTREL_API double OSTREL_CALL ostrelMath_cod2val(const CalibrationSet* calibration,
                                                 uint32_t codeWord, int32_t channelIndex) {
    return inLibraryFloatModes([&] {
        // With no status to return, an index outside the table yields NaN, before the calibration
        // is read.
        if (channelIndex < 0 || channelIndex >= kChannelCount)
            return std::numeric_limits<double>::quiet_NaN();
        return convertCode(Word24::code(codeWord),
                           channelCalibrationOf(*calibration, channelIndex));
    });
}
