// The LYRA module's single-code conversion and its linearity correction.
#include "lyra_conversion.h"
#include "float_modes.h"

using namespace ostrel;

// Converts a single word into the caller's double and reports by status, asking the conversion
// whether it accepts the word and channel before running it.
OSTREL_API int32_t OSTREL_CALL ostrelMath_lyracod2val(const LyraCalibrationSet* calibration,
                                                      const LinearityTable* linearityTable,
                                                      uint32_t codeWord, int32_t channelIndex,
                                                      double* value) {
    return inLibraryFloatModes([&]() -> int32_t {
        const LyraConversion conversion(*calibration, linearityTable);
        // On refusal nothing is written to value, so the caller must test the status before
        // reading it.
        if (!conversion.accepts(codeWord, channelIndex)) return InvalidArgumentError;
        storeUnaligned(value, conversion(codeWord, channelIndex));
        return OSTREL_SUCCESS;
    });
}
