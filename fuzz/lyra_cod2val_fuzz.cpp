// ostrelMath_lyracod2val for any word, channel index and records: a conversion the Lyra family
// defines stores the value computed here from the record bytes, bit for bit, and returns 0; any
// other (a channel outside 0..15, a code without a level) returns InvalidArgumentError and leaves
// the value as it was. The value goes to a 4-byte-aligned slot; nothing around it is touched, and a
// null table with the correction off is never followed.
#include "lyra_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    LyraRecords records(input);
    const uint32_t word = input.ConsumeIntegral<uint32_t>();
    const int32_t channel = pickInt(input, 0, 15);
    Block slot(12);

    const int32_t status = ostrelMath_lyracod2val(records.set(), records.linearity(), word, channel,
                                                  reinterpret_cast<double*>(slot.bytes() + 4));
    FUZZ_CHECK(std::memcmp(slot.bytes(), "\xA5\xA5\xA5\xA5", 4) == 0);
    if (!records.accepts(word, channel)) {
        FUZZ_CHECK(status == InvalidArgumentError && slot.untouchedFrom(0));
        return 0;
    }
    FUZZ_CHECK(status == 0 && holds(slot.bytes() + 4, records.value(word, channel)));
    return 0;
}
