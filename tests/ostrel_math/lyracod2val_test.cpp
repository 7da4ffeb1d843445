// One code of one Lyra family channel: one gain for either sign, the level of the raw code, the
// breakpoint search and the interpolation of the correction divisor.
#include <gtest/gtest.h>

#include <cmath>

#include "api.h"
#include "lyra_records.h"

using namespace testing_support;

namespace {

// Written to the output before each call. None of the expected results equals it, so finding it
// afterwards shows that the call stored nothing.
constexpr double kUntouched = -777.0;

struct Result {
    int32_t status;
    double value;
};

// The one way these tests reach the export. The channel index counts from 0, and the table may be
// null where the call must not read it.
Result convert(const LyraCalibrationSet* calibration, const LinearityTable* table,
               uint32_t codeWord, int32_t channelIndex) {
    Misaligned<double> value;
    // The output address need not suit a double, so the value goes in and out by memcpy and not
    // through a dereference.
    std::memcpy(value.get(), &kUntouched, sizeof kUntouched);
    Result result;
    result.status =
        api().ostrelMath_lyracod2val(calibration, table, codeWord, channelIndex, value.get());
    std::memcpy(&result.value, value.get(), sizeof result.value);
    return result;
}

// Channel index 3: gain 1, offset 0, codeScale 1000, breakpoints {100, 200, 300} with coefficients
// 1.0 .. 1.9 (those past the row's first zero play no part). Expected values are the quotients of
// the code by the divisor that the search and interpolation give, rounded as the order of
// operations says: p * (c[i] - c[i-1]) / q + c[i-1].
struct LevelCase {
    int32_t code;
    double expected;
    const char* what;
};

// The search takes the first breakpoint above the level. For code 150000 the level is 150, so p =
// 50 and q = 100, the divisor is 50 * 0.1 / 100 + 1.0 = 1.05, and 150000 / 1.05 gives 142857.14.
const LevelCase kLevelCases[] = {
    {50000, 50000.0, "level 50, below the first breakpoint: 1.0"},
    {100000, 100000.0, "level 100, on breakpoint 0: 1.0"},
    {150000, 142857.14285714284, "level 150: 1.05"},
    {199999, 181982.71155595992, "level 199 by truncation: 1.0990000000000002"},
    {200000, 181818.1818181818, "level 200, on breakpoint 1: 1.1"},
    {250000, 217391.3043478261, "level 250: 1.15"},
    {300000, 250000.0, "level 300, on the last used breakpoint: 1.2"},
    {350000, 291666.6666666667, "level 350, held above the last breakpoint: 1.2"},
    {-150000, -150000.0, "level -150, below the first breakpoint: 1.0"},
};

TEST(LyraCod2Val, DivisorFollowsTheBreakpointRow) {
    LyraCalibration calibration;
    Linearity linearity;
    // Only three breakpoints are set, so a level of 350 must stay at 1.2. Using any later
    // coefficient would change the quotient.
    linearity.row(3, {100, 200, 300}, {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9});
    for (const LevelCase& c : kLevelCases) {
        // The word carries the tag of channel 16 while the index asks for the fourth channel: the
        // index alone picks the calibration and the row.
        const Result r = convert(calibration.get(), linearity.get(), word24(16, c.code), 3);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(bitsOf(r.value), bitsOf(c.expected)) << c.what << ": " << r.value;
    }
}

TEST(LyraCod2Val, LevelComesFromTheRawCode) {
    // Gain 2 and offset 1000 make 150000 into 299000; the level is still 150 (divisor 1.05), not
    // 299 (1.199).
    LyraCalibration calibration;
    // The expected value is 299000 / 1.05. A level taken from the converted value would give
    // 299000 / 1.199, about 249374.5.
    calibration.set(3, 2.0, 1000.0);
    Linearity linearity;
    linearity.row(3, {100, 200, 300}, {1.0, 1.1, 1.2});
    EXPECT_EQ(convert(calibration.get(), linearity.get(), 150000, 3).value, 284761.90476190473);
}

TEST(LyraCod2Val, LevelIsTruncatedTowardZero) {
    // Row {-2, 3} with coefficients {1, 6}: the divisor is level + 3 between the breakpoints.
    LyraCalibration calibration;
    Linearity linearity;
    linearity.row(0, {-2, 3}, {1.0, 6.0});
    // -1999 / 1000 truncates to -1, so the divisor is 2 and the result -999.5. Rounding down to -2
    // would make the divisor 1 and the result -1999.
    EXPECT_EQ(convert(calibration.get(), linearity.get(), 0x00FFF831 /* -1999 */, 0).value, -999.5)
        << "level -1, not -2";
    EXPECT_EQ(convert(calibration.get(), linearity.get(), 1999, 0).value, 499.75)
        << "level 1, not 2";
}

// A zero breakpoint ends a row, and a full row of ten has none. In the ninth segment, level 95
// gives 5 * (2.5 - 1.5) / 10 + 1.5 = 2.0. In the rows that do not ascend, the third coefficient,
// 4.0, would show a search that ran past the zero.
TEST(LyraCod2Val, RowShapes) {
    struct {
        std::initializer_list<int32_t> breakpoints;
        std::initializer_list<double> coefficients;
        int32_t code;
        double expected;
        const char* what;
    } const cases[] = {
        {{}, {1.25}, 400000, 320000.0, "no breakpoints: coefficient 0 for every level"},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
         {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9},
         500000,
         263157.89473684214,
         "ten breakpoints, level above them all: coefficient 9"},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
         {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.5, 2.5},
         95000,
         47500.0,
         "ten breakpoints, level 95 in the last segment: 2.0"},
        {{300, 100}, {1.0, 2.0, 4.0}, 150000, 150000.0, "not ascending: 150 is below 300"},
        {{300, 100}, {1.0, 2.0, 4.0}, 350000, 175000.0, "not ascending: stops at the zero"},
        {{300, 100}, {1.0, 2.0, 4.0}, 300000, 150000.0, "not ascending: 300 is not below 300"},
    };
    LyraCalibration calibration;
    for (const auto& c : cases) {
        // A new table for each case, so no breakpoint of a longer row is left behind for a shorter
        // one.
        Linearity linearity;
        linearity.row(0, c.breakpoints, c.coefficients);
        const Result r = convert(calibration.get(), linearity.get(), c.code, 0);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.value, c.expected) << c.what;
    }
}

TEST(LyraCod2Val, BreakpointsFurtherApartThanSignedDifferencesReach) {
    // Breakpoints -2e9 and 2e9 with coefficients 1 and 3: q = 4e9, and at level 2^30 also p, lie
    // beyond the signed 32-bit range; the interpolation takes them exactly.
    Linearity linearity;
    linearity.row(0, {-2000000000, 2000000000}, {1.0, 3.0});
    LyraCalibration calibration;
    // Level 0 lies halfway: p = 2e9 and q = 4e9 give the divisor 2e9 * 2 / 4e9 + 1 = 2.
    EXPECT_EQ(convert(calibration.get(), linearity.get(), 999, 0).value, 499.5) << "level 0";
    // Code 4194304 times 256 is 2^30. Then p is 3073741824, which no signed 32-bit integer holds.
    calibration.codeScale(1.0 / 256);
    EXPECT_EQ(convert(calibration.get(), linearity.get(), 4194304, 0).value, 1653337.574316434)
        << "level 2^30, divisor 2.536870912";
}

TEST(LyraCod2Val, ZeroDivisorsGiveInfinitiesAndNaN) {
    // Row 0 holds coefficient 0 throughout; row 1 interpolates -1 .. 1 through 0 at level 15.
    LyraCalibration calibration;
    Linearity linearity;
    // In row 1, level 15 gives 5 * 2 / 10 - 1 = 0. A zero divisor is not refused: the status stays
    // 0 and the quotient follows IEEE arithmetic.
    linearity.row(0, {}, {0.0}).row(1, {10, 20}, {-1.0, 1.0});
    struct {
        uint32_t codeWord;
        int32_t channelIndex;
        double expected;
    } const cases[] = {
        {5, 0, HUGE_VAL},
        {0x00FFFFFB /* -5 */, 0, -HUGE_VAL},
        {15000, 1, HUGE_VAL},
    };
    for (const auto& c : cases) {
        const Result r = convert(calibration.get(), linearity.get(), c.codeWord, c.channelIndex);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.value, c.expected) << c.codeWord;
    }
    // Kept out of the table above because NaN compares unequal even to itself.
    const Result zeroByZero = convert(calibration.get(), linearity.get(), 0, 0);
    EXPECT_EQ(zeroByZero.status, 0);
    EXPECT_TRUE(std::isnan(zeroByZero.value));
}

TEST(LyraCod2Val, CorrectionOffReadsNeitherScaleNorTable) {
    LyraCalibration calibration;
    // The scale is NaN and the calls below pass a null table. A conversion that used the scale
    // would be refused, as CodeWithoutALevelIsRefused shows.
    calibration.set(0, 2.0, 3.0).set(15, 0.5, -1.0).linearityOff(true).codeScale(kNaN);
    struct {
        uint32_t codeWord;
        int32_t channelIndex;
        double expected;
        const char* what;
    } const cases[] = {
        {1000, 0, 1997.0, "code x gain - offset"},
        {0x00FFFC18 /* -1000 */, 0, -2003.0, "the one gain serves negative codes too"},
        {0xF87FFFFF, 15, 8388607 * 0.5 + 1.0, "bits 31..24 play no part: code 8388607"},
        {0x00800000, 15, -8388608 * 0.5 + 1.0, "code -8388608"},
        {0x07800000, 15, -8388608 * 0.5 + 1.0, "bits 26..24 play no part"},
    };
    for (const auto& c : cases) {
        const Result r = convert(calibration.get(), nullptr, c.codeWord, c.channelIndex);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.value, c.expected) << c.what;
    }
}

TEST(LyraCod2Val, ProductAndDifferenceAreEachRoundedToDouble) {
    LyraCalibration calibration(0.1, 0.3);
    // With the correction off no divisor follows, so the last bits of product and difference can
    // be seen. 3 * 0.1 rounds up before 0.3 is taken away, which leaves 2^-54.
    calibration.linearityOff(true);
    EXPECT_EQ(convert(calibration.get(), nullptr, 3, 0).value, 0x1p-54);
}

TEST(LyraCod2Val, LastChannelReadsTheLastRow) {
    LyraCalibration calibration;
    calibration.set(15, 4.0, 2.0);
    Linearity linearity;
    // All ten breakpoints are in use, so no zero ends the search. Level 10 is not below the last
    // one and takes coefficient 9: (10000 * 4 - 2) / 2 = 19999.
    linearity.row(15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  {9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 2.0});
    EXPECT_EQ(convert(calibration.get(), linearity.get(), 10000, 15).value, 19999.0);
}

// Outside the limits: InvalidArgumentError and the value left as it was.
TEST(LyraCod2Val, ChannelOutsideLyraIsRefused) {
    LyraCalibration calibration;
    calibration.record->gains = nullptr;  // nothing may be read for these indices
    // 16 and 31 are valid indices for the 32-channel tables but lie past the 16 Lyra channels.
    for (int32_t index : {-1, 16, 31, INT32_MIN, INT32_MAX}) {
        for (bool off : {false, true}) {
            // The refusal must hold with the correction on as well, where the null table would
            // otherwise be read.
            calibration.linearityOff(off);
            const Result r = convert(calibration.get(), nullptr, 5, index);
            EXPECT_EQ(r.status, InvalidArgumentError) << index;
            EXPECT_EQ(r.value, kUntouched) << index;
        }
    }
}

TEST(LyraCod2Val, CodeWithoutALevelIsRefused) {
    // The largest codeScale whose quotient of code 8388607 is 2^31, one past the signed range.
    const double edgeScale = 8388607.0 / 2147483648.0;
    // The level must fit a signed 32-bit integer, whose range is lopsided: -8388608 * 256 = -2^31
    // is accepted, while a quotient of +2^31 is refused. Infinite and NaN quotients have no level
    // either.
    struct {
        double codeScale;
        uint32_t codeWord;
        bool accepted;
        const char* what;
    } const cases[] = {
        {0.0, 5, false, "codeScale 0: an infinite quotient"},
        {0.0, 0, false, "codeScale 0, code 0: 0 / 0"},
        {kNaN, 5, false, "codeScale NaN"},
        {1e-6, 3000, false, "level 3e9"},
        {1e-6, 0x00FFF448 /* -3000 */, false, "level -3e9"},
        {1e-6, 2000, true, "level 2e9 fits"},
        {edgeScale, 8388607, false, "quotient exactly 2^31"},
        {edgeScale, 8388606, true, "quotient just below 2^31"},
        {1.0 / 256, 0x00800000, true, "level exactly -2^31"},
        {-1000.0, 150000, true, "a negative codeScale: level -150"},
        {HUGE_VAL, 150000, true, "an infinite codeScale: level 0"},
    };
    Linearity linearity;
    for (const auto& c : cases) {
        LyraCalibration calibration;
        calibration.codeScale(c.codeScale);
        const Result r = convert(calibration.get(), linearity.get(), c.codeWord, 0);
        EXPECT_EQ(r.status, c.accepted ? 0 : InvalidArgumentError) << c.what;
        // Accepted cases are checked by status alone; refused ones must also leave the output as
        // it was.
        if (!c.accepted) {
            EXPECT_EQ(r.value, kUntouched) << c.what;
        }
    }
}

}  // namespace
