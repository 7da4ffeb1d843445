// ostrelMath_transposeResults on one block: every channel array receives exactly the values of its
// converted positions, in block order and nothing more (each array is exactly that long, so one
// value too many is an ASan report), null arrays and unlisted channels receive nothing, entries
// outside 1..32 are skipped, the caller's pointer table and errorText are never written.
#include <array>
#include <memory>

#include "ostrel_block_input.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    OstrelBlock block(input);

    // The values each channel must receive, in order, from the block as a caller reads its layout.
    std::array<std::vector<double>, 32> expected;
    const bool refused = block.listLength > 256;
    for (size_t slot = 0; slot < block.slots(); ++slot) {
        const auto position = static_cast<int32_t>(slot % block.frameLength);
        const int32_t entry = block.entryAt(position);
        if (!block.convertedAt(position) || entry < 1 || entry > 32) continue;
        const uint32_t word = block.rawWords()[slot];
        const int32_t code = code24(word);
        expected[entry - 1].push_back(static_cast<double>(code) * block.gain(entry - 1, code < 0) -
                                      block.offset(entry - 1));
    }

    // Arrays of exactly the expected length; some channels are not wanted (null).
    std::array<std::unique_ptr<Block>, 32> arrays;
    Block pointers(32 * sizeof(double*));
    auto* table = pointers.as<double*>();
    std::array<double*, 32> given;
    for (int c = 0; c < 32; ++c) {
        const bool wanted = input.ConsumeIntegralInRange<int>(0, 5) != 0;
        if (!wanted) expected[c].clear();
        arrays[c] = std::make_unique<Block>(wanted ? expected[c].size() * sizeof(double) : 0);
        table[c] = given[c] = wanted ? arrays[c]->as<double>() : nullptr;
    }
    std::unique_ptr<Block> text;
    if (input.ConsumeBool()) text = std::make_unique<Block>(kMismatchTextSize);

    const int32_t status = ostrelMath_transposeResults(
        block.calibrationSet(), block.list(), block.selection(), block.rawWords(), table,
        block.frameCount, text ? reinterpret_cast<char*>(text->bytes()) : nullptr);

    FUZZ_CHECK(status == (refused ? InvalidArgumentError : 0));
    for (int c = 0; c < 32; ++c) {
        FUZZ_CHECK(table[c] == given[c]);
        for (size_t i = 0; i < expected[c].size(); ++i)
            FUZZ_CHECK(holds(table[c] + i, expected[c][i]));
    }
    if (text) FUZZ_CHECK(text->untouchedFrom(0));
    return 0;
}
