// ostrelMath_translateResults and ostrelMath_translateResultsFloat on one block: each output
// element is SkipValue, the converted value or (from a mismatch position on) untouched; the message
// is written only on a mismatch; a list longer than its arrays is refused before anything is
// touched. Both precisions must stop at the same position with the same text and skip the same
// positions.
#include "ostrel_block_input.h"

using namespace fuzzing;

namespace {

// The f64 value of a word by the conversion rule, computed here from the record bytes.
double exactValue(OstrelBlock& block, uint32_t word, int32_t channel) {
    const int32_t code = code24(word);
    return static_cast<double>(code) * block.gain(channel, code < 0) - block.offset(channel);
}

// The f32 export narrows offset and gains to f32 first and rounds only the result again.
float narrowedValue(OstrelBlock& block, uint32_t word, int32_t channel) {
    const int32_t code = code24(word);
    const double gain = static_cast<float>(block.gain(channel, code < 0));
    const double offset = static_cast<float>(block.offset(channel));
    return static_cast<float>(static_cast<double>(code) * gain - offset);
}

template <class Value>
struct Output {
    Block values;
    Block text{kMismatchTextSize};
    int32_t status = 0;
    explicit Output(size_t slots) : values(slots * sizeof(Value)) {}
    const void* at(size_t slot) const { return values.bytes() + slot * sizeof(Value); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    OstrelBlock block(input);

    // A null errorText is allowed: a mismatch is then reported by the status alone.
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    Output<double> exact(block.slots());
    Output<float> narrow(block.slots());
    exact.status = ostrelMath_translateResults(
        block.calibrationSet(), block.list(), block.selection(), block.rawWords(),
        exact.values.as<double>(), block.frameCount, withText ? exact.text.as<char>() : nullptr);
    narrow.status = ostrelMath_translateResultsFloat(
        block.calibrationSet(), block.list(), block.selection(), block.rawWords(),
        narrow.values.as<float>(), block.frameCount, withText ? narrow.text.as<char>() : nullptr);

    if (block.listLength > 256) {
        FUZZ_CHECK(exact.status == InvalidArgumentError && narrow.status == InvalidArgumentError);
        FUZZ_CHECK(exact.text.untouchedFrom(0) && narrow.text.untouchedFrom(0));
        return 0;
    }

    // Walk the block as a caller reads the layout; stop at the first converted word whose tag is
    // not its entry − 1.
    size_t stop = block.slots();
    std::string message;
    for (size_t slot = 0; slot < block.slots(); ++slot) {
        const auto position = static_cast<int32_t>(slot % block.frameLength);
        const uint32_t word = block.rawWords()[slot];
        const int32_t entry = block.entryAt(position);
        if (!block.convertedAt(position)) {
            FUZZ_CHECK(holds(exact.at(slot), skipValue(0.0)));
            FUZZ_CHECK(holds(narrow.at(slot), skipValue(0.0f)));
            continue;
        }
        if (static_cast<int64_t>(tag24(word)) + 1 != entry) {
            stop = slot;
            message = mismatchText(entry, tag24(word) + 1);
            break;
        }
        FUZZ_CHECK(holds(exact.at(slot), exactValue(block, word, entry - 1)));
        FUZZ_CHECK(holds(narrow.at(slot), narrowedValue(block, word, entry - 1)));
    }

    const int32_t expectedStatus = message.empty() ? 0 : ChannelMismatchError;
    FUZZ_CHECK(exact.status == expectedStatus && narrow.status == expectedStatus);
    FUZZ_CHECK(exact.values.untouchedFrom(stop * sizeof(double)));
    FUZZ_CHECK(narrow.values.untouchedFrom(stop * sizeof(float)));
    if (message.empty() || !withText) {
        FUZZ_CHECK(exact.text.untouchedFrom(0) && narrow.text.untouchedFrom(0));
    } else {
        FUZZ_CHECK(holdsText(exact.text, message) && holdsText(narrow.text, message));
    }
    return 0;
}
