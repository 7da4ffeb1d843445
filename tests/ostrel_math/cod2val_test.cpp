// One code of one channel: the 24-bit word, the gain chosen by the code's sign, the offset.
#include <gtest/gtest.h>

#include <cmath>

#include "api.h"
#include "records.h"

using namespace testing_support;

namespace {

// With positiveGain 0.25, negativeGain 0.125, offset 1.5: every result is exact in binary.
const CodeCase kCodeCases[] = {
    {0x00000000, -1.5, "code 0"},
    {0x007FFFFF, 8388607 * 0.25 - 1.5, "largest code"},
    {0x00800000, -8388608 * 0.125 - 1.5, "smallest code, negative gain"},
    {0x00FFFFFF, -0.125 - 1.5, "code -1"},
    {0xF8000005, 5 * 0.25 - 1.5, "tag 31 plays no part"},
    {0x07000005, 5 * 0.25 - 1.5, "bits 26..24 play no part"},
    {0x07800005, -8388603 * 0.125 - 1.5, "bits 26..24 with a negative code"},
};

TEST(Cod2Val, ConvertsTheCodeByItsSign) {
    Calibration calibration(0.25, 0.125, 1.5);
    for (const CodeCase& c : kCodeCases) {
        EXPECT_EQ(bitsOf(api().ostrelMath_cod2val(calibration.get(), c.codeWord, 0)),
                  bitsOf(c.expected))
            << c.what;
    }
}

TEST(Cod2Val, CodeZeroTakesThePositiveGain) {
    // Zero times either finite gain is zero: an infinite negative gain would give NaN instead.
    Calibration calibration(2.0, INFINITY, 0.0);
    EXPECT_EQ(bitsOf(api().ostrelMath_cod2val(calibration.get(), 0x00000000, 0)), bitsOf(0.0));
}

TEST(Cod2Val, ProductAndDifferenceAreEachRoundedToDouble) {
    Calibration calibration(0.1, 0.1, 0.3);
    // 3 × 0.1 rounds to 0.30000000000000004; less 0.3 leaves 2^-54. A fused multiply-subtract
    // would give 1.6653345369377348e-17 instead.
    EXPECT_EQ(api().ostrelMath_cod2val(calibration.get(), 3, 0), 5.551115123125783e-17);
}

TEST(Cod2Val, LastChannelReadsTheLastEntries) {
    Calibration calibration(0.0, 0.0, 0.0);
    calibration.set(31, 2.0, 4.0, 0.5);
    EXPECT_EQ(api().ostrelMath_cod2val(calibration.get(), 10, 31), 19.5);
    EXPECT_EQ(api().ostrelMath_cod2val(calibration.get(), 0x00FFFFF6, 31), -40.5);
}

TEST(Cod2Val, IndexOutsideTheTablesGivesNaN) {
    CalibrationSet calibration{};
    calibration.gains = nullptr;  // nothing may be read for these indices
    for (int32_t index : {-1, 32, 1000, INT32_MIN, INT32_MAX})
        EXPECT_TRUE(std::isnan(api().ostrelMath_cod2val(&calibration, 5, index))) << index;
}

}  // namespace
