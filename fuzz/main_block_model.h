// The main family's block arguments built from a fuzz input, and the model of the block that
// block_checks.h walks: a CalibrationSet with its pair table (each of exactly its size) and the
// frame block of ScanList layout.
#pragma once

#include "block_checks.h"
#include "caller_records.h"
#include "ostrel_math.h"

namespace fuzzing {

// A 24-bit word: code in bits 23..0, tag in bits 31..27.
inline int32_t code24(uint32_t word) {
    return signedCodeOf(word, 24);
}
inline int32_t tag24(uint32_t word) {
    return tagAt(word, 27);
}

// ScanList: listLength at byte 28, listA at 40 and listB at 1064, 256 entries each.
inline constexpr FrameLayout kPairedFrame24{
    sizeof(ScanList), 28, 40, 1064, 256, 32, caller_records::Word24Form::kTagShift};

struct MainBlock : FrameBlock {
    Block pairs{32 * sizeof(GainPair)};
    Block calibration{sizeof(CalibrationSet)};

    explicit MainBlock(FuzzedDataProvider& input) : FrameBlock(kPairedFrame24, input) {
        auto* record = calibration.as<CalibrationSet>();
        double offsets[32];
        for (double& offset : offsets) offset = pickDouble(input);
        record->gains = pairs.as<GainPair>();
        record->selectedOnly = pickFlag(input);
        for (int c = 0; c < 32; ++c) {
            const double positiveGain = pickDouble(input);
            caller_records::setMainChannel(*record, pairs.as<GainPair>(), c,
                                           {positiveGain, pickDouble(input), offsets[c]});
        }
        fill(input, record->selectedOnly != 0, false);
    }

    const CalibrationSet* calibrationSet() { return calibration.as<CalibrationSet>(); }
    const ScanList* list() { return FrameBlock::list<ScanList>(); }
    const ScanList* selection() { return FrameBlock::selection<ScanList>(); }

    double offset(int32_t channel) const { return readDouble(calibration, 8 * channel); }
    double gain(int32_t channel, bool negative) const {
        return readDouble(pairs, 16 * channel + (negative ? 8 : 0));
    }

    int32_t tagOf(uint32_t word) const { return tag24(word); }
    // The f64 value by the conversion rule, from the record bytes.
    double exactValue(uint32_t word, int32_t channel) const {
        const int32_t code = code24(word);
        return static_cast<double>(code) * gain(channel, code < 0) - offset(channel);
    }
    // The f32 translation narrows offset and gains to f32 first and rounds only the result again.
    float narrowedValue(uint32_t word, int32_t channel) const {
        const int32_t code = code24(word);
        const double narrowGain = static_cast<float>(gain(channel, code < 0));
        const double narrowOffset = static_cast<float>(offset(channel));
        return static_cast<float>(static_cast<double>(code) * narrowGain - narrowOffset);
    }
};

}  // namespace fuzzing
