// ostrelmMath_translateResults and ostrelmMath_translateResultsFloat on one block: the block
// invariants of block_checks.h with each channel in its group's range; a list longer than 1024
// entries or a group range outside 0..2 is refused before anything is touched, empty block or not.
#include "ostrelm_math_at_level.h"
#include "range_block_model.h"

using namespace fuzzing;

namespace {

// One precision of the translation by the chosen path.
int32_t translate(const Path& path, RangeBlock& b, double* values, char* text) {
    if (path.viaExport)
        return ostrelmMath_translateResults(b.offsetTable(), b.gainTable(), b.list(), b.selection(),
                                            b.rawWords(), values, b.frameCount, text);
    if (path.smallWay)
        return ostrel::rangeTranslateSmallBlockAt(path.level, b.offsetTable(), b.gainTable(),
                                                  b.list(), b.selection(), b.rawWords(), values,
                                                  b.frameCount, text);
    return ostrel::rangeTranslateResultsAt(path.level, b.offsetTable(), b.gainTable(), b.list(),
                                           b.selection(), b.rawWords(), values, b.frameCount, text,
                                           path.streamFrom);
}
int32_t translate(const Path& path, RangeBlock& b, float* values, char* text) {
    if (path.viaExport)
        return ostrelmMath_translateResultsFloat(b.offsetTable(), b.gainTable(), b.list(),
                                                 b.selection(), b.rawWords(), values, b.frameCount,
                                                 text);
    if (path.smallWay)
        return ostrel::rangeTranslateSmallBlockAt(path.level, b.offsetTable(), b.gainTable(),
                                                  b.list(), b.selection(), b.rawWords(), values,
                                                  b.frameCount, text);
    return ostrel::rangeTranslateResultsAt(path.level, b.offsetTable(), b.gainTable(), b.list(),
                                           b.selection(), b.rawWords(), values, b.frameCount, text,
                                           path.streamFrom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    RangeBlock block(input);
    const bool refused = block.refused();
    fuzzTranslations(input, block, refused,
                     [](const Path& path, RangeBlock& b, auto* values, char* text) {
                         return translate(path, b, values, text);
                     });
    return 0;
}
