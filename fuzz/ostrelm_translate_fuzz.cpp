// ostrelmMath_translateResults and ostrelmMath_translateResultsFloat on one block: the block
// invariants of block_checks.h with each channel in its group's range; a list longer than 1024
// entries or a group range outside 0..2 is refused before anything is touched, empty block or not.
#include "ostrelm_block_model.h"
#include "range_block_operations.h"

using namespace fuzzing;

namespace {

// One precision of the translation by the chosen path.
int32_t translate(const Path& path, OstrelmBlock& b, double* values, char* text) {
    if (path.viaExport)
        return ostrelmMath_translateResults(b.offsetTable(), b.gainTable(), b.list(), b.selection(),
                                            b.rawWords(), values, b.frameCount, text);
    return ostrel::rangeTranslateResultsAt(path.level, b.offsetTable(), b.gainTable(), b.list(),
                                           b.selection(), b.rawWords(), values, b.frameCount, text);
}
int32_t translate(const Path& path, OstrelmBlock& b, float* values, char* text) {
    if (path.viaExport)
        return ostrelmMath_translateResultsFloat(b.offsetTable(), b.gainTable(), b.list(),
                                                 b.selection(), b.rawWords(), values, b.frameCount,
                                                 text);
    return ostrel::rangeTranslateResultsAt(path.level, b.offsetTable(), b.gainTable(), b.list(),
                                           b.selection(), b.rawWords(), values, b.frameCount, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    OstrelmBlock block(input);
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;

    TranslationOutput<double> exact(block.slots());
    TranslationOutput<float> narrow(block.slots());
    const Path path = pickPath(input);
    exact.status = translate(path, block, exact.data(), withText ? exact.text.as<char>() : nullptr);
    narrow.status =
        translate(path, block, narrow.data(), withText ? narrow.text.as<char>() : nullptr);

    if (block.refused()) {
        checkRefused(exact, narrow);
        return 0;
    }
    checkTranslations(block, exact, narrow, withText);
    return 0;
}
