// ostrelMath_cod2val for any word and channel index: within 0..31 the value of the conversion rule
// from that channel's offset and gain pair, bit for bit; outside it a quiet NaN, with nothing read
// past the record or the 32 pairs.
#include "main_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Block pairs(32 * sizeof(GainPair));
    Block record(sizeof(CalibrationSet));
    record.scramble(input);
    auto* calibration = record.as<CalibrationSet>();
    auto* gains = pairs.as<GainPair>();
    for (int c = 0; c < 32; ++c) {
        const double offset = pickDouble(input);
        const double positiveGain = pickDouble(input);
        caller_records::setMainChannel(*calibration, gains, c,
                                       {positiveGain, pickDouble(input), offset});
    }
    calibration->gains = gains;
    const uint32_t word = input.ConsumeIntegral<uint32_t>();
    const int32_t channel = pickInt(input, 0, 31);

    const double value = ostrelMath_cod2val(calibration, word, channel);
    if (channel < 0 || channel > 31) {
        FUZZ_CHECK(std::isnan(value));
        return 0;
    }
    const int32_t code = code24(word);
    const double gain = code < 0 ? gains[channel].negativeGain : gains[channel].positiveGain;
    FUZZ_CHECK(sameValue(value, static_cast<double>(code) * gain - calibration->offset[channel]));
    return 0;
}
