// ostrelMath_LYRAtranslateResults and ostrelMath_LYRAtranslateResultsFloat on one Lyra block: the
// block invariants of block_checks.h with frames of listA alone and the Lyra conversion, the f32
// values being the f64 ones rounded once; a conversion the Lyra family cannot define before any
// mismatch refuses the whole call with nothing written, as does a list longer than 256 entries.
#include "lyra_block_model.h"
#include "ostrel_math_at_level.h"

using namespace fuzzing;

namespace {

// One precision of the translation by the chosen path.
int32_t translate(const Path& path, LyraBlock& b, double* values, char* text) {
    if (path.viaExport)
        return ostrelMath_LYRAtranslateResults(b.records.linearity(), b.records.set(), b.list(),
                                               b.selection(), b.rawWords(), values, b.frameCount,
                                               text);
    return ostrel::lyraTranslateResultsAt(path.level, b.records.linearity(), b.records.set(),
                                          b.list(), b.selection(), b.rawWords(), values,
                                          b.frameCount, text);
}
int32_t translate(const Path& path, LyraBlock& b, float* values, char* text) {
    if (path.viaExport)
        return ostrelMath_LYRAtranslateResultsFloat(b.records.linearity(), b.records.set(),
                                                    b.list(), b.selection(), b.rawWords(), values,
                                                    b.frameCount, text);
    return ostrel::lyraTranslateResultsAt(path.level, b.records.linearity(), b.records.set(),
                                          b.list(), b.selection(), b.rawWords(), values,
                                          b.frameCount, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    LyraBlock block(input);
    const bool refused =
        block.listTooLong() || block.refusedBefore(firstMismatch(block).slot, nullptr);
    fuzzTranslations(input, block, refused,
                     [](const Path& path, LyraBlock& b, auto* values, char* text) {
                         return translate(path, b, values, text);
                     });
    return 0;
}
