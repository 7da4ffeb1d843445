// ostrelMath_translateResults and ostrelMath_translateResultsFloat on one block: each output
// element is SkipValue, the converted value or (from a mismatch position on) untouched; the message
// is written only on a mismatch; a list longer than its arrays is refused before anything is
// touched. Both precisions must stop at the same position with the same text and skip the same
// positions.
#include "main_block_model.h"
#include "ostrel_math_at_level.h"

using namespace fuzzing;

namespace {

// One precision of the translation by the chosen path.
int32_t translate(const Path& path, MainBlock& b, double* values, char* text) {
    if (path.viaExport)
        return ostrelMath_translateResults(b.calibrationSet(), b.list(), b.selection(),
                                           b.rawWords(), values, b.frameCount, text);
    if (path.smallWay)
        return ostrel::translateSmallBlockAt(path.level, b.calibrationSet(), b.list(),
                                             b.selection(), b.rawWords(), values, b.frameCount,
                                             text);
    return ostrel::translateResultsAt(path.level, b.calibrationSet(), b.list(), b.selection(),
                                      b.rawWords(), values, b.frameCount, text, path.streamFrom);
}
int32_t translate(const Path& path, MainBlock& b, float* values, char* text) {
    if (path.viaExport)
        return ostrelMath_translateResultsFloat(b.calibrationSet(), b.list(), b.selection(),
                                                b.rawWords(), values, b.frameCount, text);
    if (path.smallWay)
        return ostrel::translateSmallBlockAt(path.level, b.calibrationSet(), b.list(),
                                             b.selection(), b.rawWords(), values, b.frameCount,
                                             text);
    return ostrel::translateResultsAt(path.level, b.calibrationSet(), b.list(), b.selection(),
                                      b.rawWords(), values, b.frameCount, text, path.streamFrom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    MainBlock block(input);
    const bool refused = block.listTooLong();
    fuzzTranslations(input, block, refused,
                     [](const Path& path, MainBlock& b, auto* values, char* text) {
                         return translate(path, b, values, text);
                     });
    return 0;
}
