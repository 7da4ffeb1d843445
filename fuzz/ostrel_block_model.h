// The first library's block arguments built from a fuzz input, and the model of the block that
// block_checks.h walks: a CalibrationSet with its pair
// table, a scan list, a selection (only when selectedOnly is set; null otherwise, so reading it
// would crash), and the words of the block. Every record is a block of exactly its size; list
// lengths, list entries, frame counts and calibration numbers are drawn inside and outside their
// limits.
#pragma once

#include "block_checks.h"
#include "ostrel_math.h"

namespace fuzzing {

// The code of a 24-bit word: bits 23..0, two's complement.
inline int32_t code24(uint32_t word) {
    const uint32_t bits = word & 0x00FFFFFFu;
    return (bits & 0x00800000u) != 0 ? static_cast<int32_t>(bits) - 0x01000000
                                     : static_cast<int32_t>(bits);
}
inline int32_t tag24(uint32_t word) {
    return static_cast<int32_t>(word >> 27);
}

struct OstrelBlock {
    Block pairs{32 * sizeof(GainPair)};
    Block calibration{sizeof(CalibrationSet)};
    Block scanList{sizeof(ScanList)};
    Block selectionRecord{sizeof(ScanList)};
    Block words{0};
    bool selectedOnly = false;
    int32_t listLength = 0;
    int32_t frameCount = 0;
    int32_t frameLength = 0;  // 0 when the block holds no words

    const CalibrationSet* calibrationSet() { return calibration.as<CalibrationSet>(); }
    const ScanList* list() { return scanList.as<ScanList>(); }
    const ScanList* selection() { return selectedOnly ? selectionRecord.as<ScanList>() : nullptr; }
    const uint32_t* rawWords() { return words.as<uint32_t>(); }
    size_t slots() const { return static_cast<size_t>(frameCount) * frameLength; }

    // Reference reads of the records, by byte offset as a caller lays them out.
    int32_t entryAt(int32_t position) { return readInt(scanList, position); }
    bool convertedAt(int32_t position) {
        return !selectedOnly || readInt(selectionRecord, position) != 0;
    }
    double offset(int32_t channelIndex) {
        return readDouble(calibration.bytes() + 8 * channelIndex);
    }
    double gain(int32_t channelIndex, bool negative) {
        return readDouble(pairs.bytes() + 16 * channelIndex + (negative ? 8 : 0));
    }

    explicit OstrelBlock(FuzzedDataProvider& input) {
        // Unread bytes of every record hold input bytes: an operation that used them would stray
        // from the reference.
        scanList.scramble(input);
        selectionRecord.scramble(input);
        auto* record = calibration.as<CalibrationSet>();
        for (int c = 0; c < 32; ++c) record->offset[c] = pickDouble(input);
        record->gains = pairs.as<GainPair>();
        const int32_t flag = input.ConsumeIntegralInRange<int>(0, 3);
        record->selectedOnly = flag == 3 ? input.ConsumeIntegral<int32_t>() : flag;
        selectedOnly = record->selectedOnly != 0;
        auto* gainTable = pairs.as<GainPair>();
        for (int c = 0; c < 32; ++c) gainTable[c] = {pickDouble(input), pickDouble(input)};

        auto* scan = scanList.as<ScanList>();
        listLength = pickListLength(input, 256);
        scan->listLength = listLength;
        const bool wordsPossible = listLength > 0 && listLength <= 256;
        frameCount = pickFrameCount(input, wordsPossible);
        if (!wordsPossible || frameCount <= 0) return;
        frameLength = 2 * listLength;
        auto* mask = selectionRecord.as<ScanList>();
        for (int32_t i = 0; i < listLength; ++i) {
            scan->listA[i] = pickEntry(input, 32);
            scan->listB[i] = pickEntry(input, 32);
            mask->listA[i] = input.ConsumeIntegralInRange<int>(0, 3) == 0 ? 0 : 1 + i;
            mask->listB[i] = input.ConsumeIntegralInRange<int>(0, 3) == 0 ? 0 : -1 - i;
        }
        words.reset(slots() * sizeof(uint32_t));
        auto* block = words.as<uint32_t>();
        for (size_t slot = 0; slot < slots(); ++slot)
            block[slot] = wordFor(input, entryAt(static_cast<int32_t>(slot % frameLength)), 32, 27);
    }

    int32_t tagOf(uint32_t word) const { return tag24(word); }
    // The f64 value by the conversion rule, from the record bytes.
    double exactValue(uint32_t word, int32_t channel) {
        const int32_t code = code24(word);
        return static_cast<double>(code) * gain(channel, code < 0) - offset(channel);
    }
    // The f32 translation narrows offset and gains to f32 first and rounds only the result again.
    float narrowedValue(uint32_t word, int32_t channel) {
        const int32_t code = code24(word);
        const double narrowGain = static_cast<float>(gain(channel, code < 0));
        const double narrowOffset = static_cast<float>(offset(channel));
        return static_cast<float>(static_cast<double>(code) * narrowGain - narrowOffset);
    }

private:
    // The entry (or selection word) of frame position j: byte 40 + 4 * (256 * (j mod 2) + j / 2).
    static int32_t readInt(const Block& record, int32_t position) {
        int32_t value;
        std::memcpy(&value, record.bytes() + 40 + 4 * (256 * (position % 2) + position / 2),
                    sizeof value);
        return value;
    }
    static double readDouble(const unsigned char* at) {
        double value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
};

}  // namespace fuzzing
