// ostrelmMath_cod2val for any word, range and channel index: within 0..2 and 0..31 the value of
// the conversion rule from that range's offset and pair, bit for bit; outside either a quiet NaN,
// with nothing read past the two tables.
#include "range_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    RangeTables tables(input);
    const uint32_t word = input.ConsumeIntegral<uint32_t>();
    const int32_t range = pickInt(input, 0, 2);
    const int32_t channel = pickInt(input, 0, 31);

    const double value =
        ostrelmMath_cod2val(tables.offsets.as<RangeOffsetTable>(),
                            tables.gains.as<RangeGainTable>(), range, word, channel);
    if (range < 0 || range > 2 || channel < 0 || channel > 31) {
        FUZZ_CHECK(std::isnan(value));
        return 0;
    }
    const int32_t code = code18(word);
    FUZZ_CHECK(sameValue(value, static_cast<double>(code) * tables.gain(range, channel, code < 0) -
                                    tables.offset(range, channel)));
    return 0;
}
