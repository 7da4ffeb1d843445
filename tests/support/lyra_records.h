// Builders for the Lyra family's records. Like the main family's, they sit on 4-byte (not 8-byte)
// boundaries, as a 32-bit Windows caller may place them.
#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "records.h"

namespace testing_support {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The Lyra family's calibration: every channel gets the same gain and offset unless set; the
// correction is on with codeScale 1000.
struct LyraCalibration {
    Misaligned<double[32]> gains;
    Misaligned<LyraCalibrationSet> record;

    explicit LyraCalibration(double gain = 1.0, double offset = 0.0) {
        for (int c = 0; c < 16; ++c) set(c, gain, offset);
        record->gains = gains.data();
        record->codeScale = 1000.0;
    }
    LyraCalibration& set(int channelIndex, double gain, double offset) {
        caller_records::setLyraChannel(*record, gains.data(), channelIndex, {gain, gain, offset});
        return *this;
    }
    LyraCalibration& codeScale(double scale) {
        record->codeScale = scale;
        return *this;
    }
    LyraCalibration& linearityOff(bool off) {
        record->linearityOff = off ? 1 : 0;
        return *this;
    }
    LyraCalibration& selectedOnly(bool on) {
        record->selectedOnly = on ? 1 : 0;
        return *this;
    }
    const LyraCalibrationSet* get() { return record.get(); }
};

// The linearity rows: every row starts with no breakpoints and divisor 1; the other coefficients
// are NaN, so that a value shows any coefficient read that should not have been.
struct Linearity {
    Misaligned<LinearityTable> table;

    Linearity() {
        std::memset(table->reserved, 0xFF, sizeof table->reserved);
        for (int c = 0; c < 16; ++c) row(c, {}, {1.0});
    }
    // Breakpoints and coefficients from index 0; the rest of the row is 0 and NaN.
    Linearity& row(int channelIndex, std::initializer_list<int32_t> breakpoints,
                   std::initializer_list<double> coefficients) {
        int32_t breakpointRow[10] = {};
        double coefficientRow[10];
        for (double& c : coefficientRow) c = kNaN;
        int k = 0;
        for (int32_t b : breakpoints) breakpointRow[k++] = b;
        k = 0;
        for (double c : coefficients) coefficientRow[k++] = c;
        caller_records::setLinearityRow(*table, channelIndex, breakpointRow, coefficientRow, 10);
        return *this;
    }
    const LinearityTable* get() { return table.get(); }
};

// The records of one Lyra block call: the calibration and the linearity rows, made as the other
// families' records are (the family has one gain for either sign: the positive one is used).
struct LyraRecords {
    LyraCalibration calibration;
    Linearity linearity;

    explicit LyraRecords(double positiveGain = 1.0, double = 1.0, double offset = 0.0)
        : calibration(positiveGain, offset) {}
    LyraRecords& selectedOnly(bool on) {
        calibration.selectedOnly(on);
        return *this;
    }
};

}  // namespace testing_support
