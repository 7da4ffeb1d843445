// ostrelmMath_translateResults and ostrelmMath_translateResultsFloat on one block: the block
// invariants of block_checks.h with each channel in its group's range; a list longer than 1024
// entries or a group range outside 0..2 is refused before anything is touched, empty block or not.
#include "ostrelm_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    OstrelmBlock block(input);
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;

    TranslationOutput<double> exact(block.slots());
    TranslationOutput<float> narrow(block.slots());
    exact.status = ostrelmMath_translateResults(
        block.offsetTable(), block.gainTable(), block.list(), block.selection(), block.rawWords(),
        exact.data(), block.frameCount, withText ? exact.text.as<char>() : nullptr);
    narrow.status = ostrelmMath_translateResultsFloat(
        block.offsetTable(), block.gainTable(), block.list(), block.selection(), block.rawWords(),
        narrow.data(), block.frameCount, withText ? narrow.text.as<char>() : nullptr);

    if (block.refused()) {
        checkRefused(exact, narrow);
        return 0;
    }
    checkTranslations(block, exact, narrow, withText);
    return 0;
}
