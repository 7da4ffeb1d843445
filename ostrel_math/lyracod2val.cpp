// The LYRA module's single-code export: one word of one channel through its calibration and the
// linearity correction.
#include "float_modes.h"
#include "lyra_calibrator.h"

using namespace ostrel;

OSTREL_API int32_t OSTREL_CALL ostrelMath_lyracod2val(const LyraCalibrationSet* calibration,
                                                      const LinearityTable* linearityTable,
                                                      uint32_t codeWord, int32_t channelIndex,
                                                      double* value) {
    return inLibraryFloatModes([&]() -> int32_t {
        const LyraCalibrator calibrator(*calibration, linearityTable);
        if (!calibrator.accepts(codeWord, channelIndex)) return InvalidArgumentError;
        storeUnaligned(value, calibrator(codeWord, channelIndex));
        return OSTREL_SUCCESS;
    });
}
