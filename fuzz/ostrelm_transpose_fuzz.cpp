// ostrelmMath_transposeResults on one block: every converted position's tag is compared, null
// array or not; each channel array receives exactly its values before the first mismatch, in block
// order; the message is written exactly on a mismatch; refused arguments touch nothing.
#include "ostrelm_math_at_level.h"
#include "range_block_model.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    RangeBlock block(input);

    const Stop stop = firstMismatch(block);
    ChannelArrays<32> out;
    out.choose(input);
    out.expectUpTo(block, stop.slot);
    out.allocate();
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    Block text(kMismatchTextSize);

    const Path path = pickPath(input);
    char* errorText = withText ? text.as<char>() : nullptr;
    const int32_t status =
        path.viaExport
            ? ostrelmMath_transposeResults(block.offsetTable(), block.gainTable(), block.list(),
                                           block.selection(), block.rawWords(), out.pointers(),
                                           block.frameCount, errorText)
            : ostrel::rangeTransposeResultsAt(path.level, block.offsetTable(), block.gainTable(),
                                              block.list(), block.selection(), block.rawWords(),
                                              out.pointers(), block.frameCount, errorText,
                                              path.streamFrom);

    out.check();
    if (block.refused()) {
        FUZZ_CHECK(status == InvalidArgumentError && text.untouchedFrom(0));
        return 0;
    }
    checkReport(status, text, stop, withText);
    return 0;
}
