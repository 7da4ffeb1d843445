// ostrelMath_LYRAtransposeResults on one Lyra block: every converted position's tag is compared,
// null array or not; each of the 16 channel arrays receives exactly its values before the first
// mismatch, in block order; a conversion the Lyra family cannot define (an entry beyond 16 that
// passed the check, or a wanted channel's code without a level) before any mismatch refuses the
// call with nothing written; the message is written exactly on a mismatch.
#include "lyra_block_model.h"
#include "ostrel_math_at_level.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    LyraBlock block(input);
    ChannelArrays<16> out;
    out.choose(input);

    const Stop stop = firstMismatch(block);
    const bool refused = block.listTooLong() || block.refusedBefore(stop.slot, out.wanted.data());
    if (!refused) out.expectUpTo(block, stop.slot);
    out.allocate();
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    Block text(kMismatchTextSize);

    const Path path = pickPath(input);
    char* errorText = withText ? text.as<char>() : nullptr;
    const int32_t status =
        path.viaExport
            ? ostrelMath_LYRAtransposeResults(block.records.linearity(), block.records.set(),
                                              block.list(), block.selection(), block.rawWords(),
                                              out.pointers(), block.frameCount, errorText)
            : ostrel::lyraTransposeResultsAt(
                  path.level, block.records.linearity(), block.records.set(), block.list(),
                  block.selection(), block.rawWords(), out.pointers(), block.frameCount, errorText);

    out.check();
    if (refused) {
        FUZZ_CHECK(status == InvalidArgumentError && text.untouchedFrom(0));
        return 0;
    }
    checkReport(status, text, stop, withText);
    return 0;
}
