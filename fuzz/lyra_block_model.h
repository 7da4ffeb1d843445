// The Lyra family's records built from a fuzz input (a LyraCalibrationSet, its 16 gains and a
// LinearityTable, each of exactly its size), the Lyra conversion computed here from their bytes,
// and the model of a Lyra block (frames of listA alone) that block_checks.h walks.
#pragma once

#include <cmath>

#include "main_block_model.h"

namespace fuzzing {

// A codeScale: the usual sizes, the smallest that gives every code a level, smaller ones that do
// not, zero, negatives, infinities, NaN, or anything.
inline double pickCodeScale(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return 1.0 / 256;
        case 1:
            return 1.0 / (257 + input.ConsumeIntegral<uint16_t>());
        case 2:
            return -1000.0;
        case 3:
            return pickDouble(input);
        default:
            return std::ldexp(1.0, input.ConsumeIntegralInRange<int>(0, 12)) + 999;
    }
}

// Natively the gains pointer is 8 bytes wide, so the fields after it sit later than on 32-bit
// builds; the record is read at the host's offsets.
inline constexpr size_t kCodeScaleAt = offsetof(LyraCalibrationSet, codeScale);

struct LyraRecords {
    Block gains{16 * sizeof(double)};
    Block calibration{sizeof(LyraCalibrationSet)};
    Block table{sizeof(LinearityTable)};
    bool tableGiven = true;

    explicit LyraRecords(FuzzedDataProvider& input) {
        calibration.scramble(input);
        table.scramble(input);
        auto* record = calibration.as<LyraCalibrationSet>();
        for (int c = 0; c < 16; ++c) {
            const double offset = pickDouble(input);
            caller_records::setLyraChannel(*record, gains.as<double>(), c,
                                           {pickDouble(input), 0.0, offset});
        }
        record->gains = gains.as<double>();
        record->selectedOnly = pickFlag(input);
        record->codeScale = pickCodeScale(input);
        record->linearityOff = input.ConsumeIntegralInRange<int>(0, 3) == 0 ? pickFlag(input) : 0;
        // With the correction off the table is not read and may be null.
        tableGiven = record->linearityOff == 0 || input.ConsumeBool();
        auto* rows = table.as<LinearityTable>();
        for (int c = 0; c < 16; ++c) {
            // Rows mostly ascend on the scale of the levels, stopped by a zero somewhere.
            const int kind = input.ConsumeIntegralInRange<int>(0, 3);
            int32_t level = input.ConsumeIntegralInRange<int32_t>(-9000, 9000);
            for (int k = 0; k < 10; ++k) {
                level += input.ConsumeIntegralInRange<int32_t>(1, 3000);
                rows->breakpoint[c][k] = kind == 0   ? input.ConsumeIntegral<int32_t>()
                                         : kind == 1 ? 0
                                                     : level;
                rows->coefficient[c][k] =
                    input.ConsumeIntegralInRange<int>(0, 7) == 0
                        ? pickDouble(input)
                        : 1.0 + input.ConsumeIntegralInRange<int>(-500, 500) * 1e-3;
            }
            if (kind == 3) rows->breakpoint[c][input.ConsumeIntegralInRange<int>(0, 9)] = 0;
        }
    }

    const LyraCalibrationSet* set() { return calibration.as<LyraCalibrationSet>(); }
    const LinearityTable* linearity() { return tableGiven ? table.as<LinearityTable>() : nullptr; }

    bool correcting() const {
        return readInt(calibration, offsetof(LyraCalibrationSet, linearityOff)) == 0;
    }
    // The level of a code: code / codeScale truncated toward zero, when that is a signed 32-bit
    // number; none otherwise.
    bool hasLevel(int32_t code) const {
        const double level = std::trunc(code / readDouble(calibration, kCodeScaleAt));
        return level >= -2147483648.0 && level <= 2147483647.0;
    }
    // The conversion is defined for a Lyra channel and, with the correction on, a code with a
    // level.
    bool accepts(uint32_t word, int32_t channel) const {
        return channel >= 0 && channel < 16 && (!correcting() || hasLevel(code24(word)));
    }

    // The Lyra value of an accepted word: code × gain − offset, divided by the divisor of the
    // code's level on the channel's row.
    double value(uint32_t word, int32_t channel) const {
        const int32_t code = code24(word);
        const double v = static_cast<double>(code) * readDouble(gains, 8 * channel) -
                         readDouble(calibration, 8 * channel);
        if (!correcting()) return v;
        const auto level =
            static_cast<int64_t>(std::trunc(code / readDouble(calibration, kCodeScaleAt)));
        auto breakpoint = [&](int k) -> int64_t {
            return readInt(table, 2056 + 40 * channel + 4 * k);
        };
        auto coefficient = [&](int k) { return readDouble(table, 776 + 80 * channel + 8 * k); };
        int i = 0;
        while (i < 10 && breakpoint(i) != 0 && !(level < breakpoint(i))) ++i;
        double divisor;
        if (i == 0)
            divisor = coefficient(0);
        else if (i == 10 || breakpoint(i) == 0)
            divisor = coefficient(i - 1);
        else
            divisor = static_cast<double>(level - breakpoint(i - 1)) *
                          (coefficient(i) - coefficient(i - 1)) /
                          static_cast<double>(breakpoint(i) - breakpoint(i - 1)) +
                      coefficient(i - 1);
        return v / divisor;
    }

private:
    static int32_t readInt(const Block& record, size_t at) {
        return FrameBlock::readInt(record, at);
    }
    static double readDouble(const Block& record, size_t at) {
        return FrameBlock::readDouble(record, at);
    }
};

// ScanList read as a Lyra frame: listLength at byte 28, listA at 40, listB never read.
inline constexpr FrameLayout kSingleFrame24{
    sizeof(ScanList), 28, 40, 0, 256, 16, caller_records::Word24Form::kTagShift};

struct LyraBlock : FrameBlock {
    LyraRecords records;

    explicit LyraBlock(FuzzedDataProvider& input)
        : FrameBlock(kSingleFrame24, input), records(input) {
        fill(input, records.set()->selectedOnly != 0, false);
    }
    const ScanList* list() { return FrameBlock::list<ScanList>(); }
    const ScanList* selection() { return FrameBlock::selection<ScanList>(); }

    int32_t tagOf(uint32_t word) const { return tag24(word); }
    double exactValue(uint32_t word, int32_t channel) const { return records.value(word, channel); }
    // The Lyra family's f32 output is the f64 value rounded once.
    float narrowedValue(uint32_t word, int32_t channel) const {
        return static_cast<float>(records.value(word, channel));
    }

    // Whether the walk up to `stop` meets a conversion the Lyra family cannot define: an entry
    // beyond its 16 channels that passed the channel check, or a code without a level. In a
    // transposition only channels whose values are wanted are converted (`wanted` null: a
    // translation).
    bool refusedBefore(size_t stop, const bool* wanted) const {
        for (size_t slot = 0; slot < stop; ++slot) {
            const auto position = static_cast<int32_t>(slot % frameLength);
            if (!convertedAt(position)) continue;
            const int32_t channel = entryAt(position) - 1;
            if (channel >= 16) return true;
            if (wanted != nullptr && !wanted[channel]) continue;
            if (!records.accepts(const_cast<LyraBlock*>(this)->rawWords()[slot], channel))
                return true;
        }
        return false;
    }
};

}  // namespace fuzzing
