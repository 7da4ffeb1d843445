// ostrelMath_translateResults and ostrelMath_translateResultsFloat on one block: each output
// element is SkipValue, the converted value or (from a mismatch position on) untouched; the message
// is written only on a mismatch; a list longer than its arrays is refused before anything is
// touched. Both precisions must stop at the same position with the same text and skip the same
// positions.
#include "ostrel_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    OstrelBlock block(input);
    // A null errorText is allowed: a mismatch is then reported by the status alone.
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;

    TranslationOutput<double> exact(block.slots());
    TranslationOutput<float> narrow(block.slots());
    exact.status = ostrelMath_translateResults(
        block.calibrationSet(), block.list(), block.selection(), block.rawWords(), exact.data(),
        block.frameCount, withText ? exact.text.as<char>() : nullptr);
    narrow.status = ostrelMath_translateResultsFloat(
        block.calibrationSet(), block.list(), block.selection(), block.rawWords(), narrow.data(),
        block.frameCount, withText ? narrow.text.as<char>() : nullptr);

    if (block.listTooLong()) {
        checkRefused(exact, narrow);
        return 0;
    }
    checkTranslations(block, exact, narrow, withText);
    return 0;
}
