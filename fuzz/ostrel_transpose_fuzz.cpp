// ostrelMath_transposeResults on one block: every channel array receives exactly the values of its
// converted positions, in block order and nothing more; null arrays and unlisted channels receive
// nothing; entries outside 1..32 are skipped; tags are never compared; the caller's pointer table
// and errorText are never written; a list longer than its arrays is refused.
#include "main_block_model.h"
#include "ostrel_math_at_level.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    MainBlock block(input);

    ChannelArrays<32> out;
    out.choose(input);
    for (size_t slot = 0; slot < block.slots(); ++slot) {
        const auto position = static_cast<int32_t>(slot % block.frameLength);
        const int32_t entry = block.entryAt(position);
        if (!block.convertedAt(position) || entry < 1 || entry > 32) continue;
        out.expected[entry - 1].push_back(block.exactValue(block.rawWords()[slot], entry - 1));
    }
    out.allocate();
    std::unique_ptr<Block> text;
    if (input.ConsumeBool()) text = std::make_unique<Block>(kMismatchTextSize);

    const Path path = pickPath(input);
    const int32_t status =
        path.viaExport
            ? ostrelMath_transposeResults(block.calibrationSet(), block.list(), block.selection(),
                                          block.rawWords(), out.pointers(), block.frameCount,
                                          text ? text->as<char>() : nullptr)
            : ostrel::transposeResultsAt(path.level, block.calibrationSet(), block.list(),
                                         block.selection(), block.rawWords(), out.pointers(),
                                         block.frameCount, path.streamFrom);

    FUZZ_CHECK(status == (block.listTooLong() ? InvalidArgumentError : 0));
    out.check();
    if (text) FUZZ_CHECK(text->untouchedFrom(0));
    return 0;
}
