// ostrelMath_LYRAtranslateResults and ostrelMath_LYRAtranslateResultsFloat on one module block: the
// block invariants of block_checks.h with frames of listA alone and the module conversion, the f32
// values being the f64 ones rounded once; a conversion the module cannot define before any
// mismatch refuses the whole call with nothing written, as does a list longer than 256 entries.
#include "lyra_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    LyraBlock block(input);
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;

    TranslationOutput<double> exact(block.slots());
    TranslationOutput<float> narrow(block.slots());
    exact.status = ostrelMath_LYRAtranslateResults(block.records.linearity(), block.records.set(),
                                                   block.list(), block.selection(),
                                                   block.rawWords(), exact.data(), block.frameCount,
                                                   withText ? exact.text.as<char>() : nullptr);
    narrow.status = ostrelMath_LYRAtranslateResultsFloat(
        block.records.linearity(), block.records.set(), block.list(), block.selection(),
        block.rawWords(), narrow.data(), block.frameCount,
        withText ? narrow.text.as<char>() : nullptr);

    if (block.listTooLong() || block.refusedBefore(firstMismatch(block).slot, nullptr)) {
        checkRefused(exact, narrow);
        return 0;
    }
    checkTranslations(block, exact, narrow, withText);
    return 0;
}
