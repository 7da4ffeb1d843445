// One code of one channel in a named range: the 18-bit word, the gain chosen by the code's sign,
// the offset, and where each range's entries lie.
#include <gtest/gtest.h>

#include <cmath>

#include "api.h"
#include "range_records.h"

using namespace testing_support;

namespace {

// With positiveGain 0.25, negativeGain 0.125, offset 1.5: every result is exact in binary.
const CodeCase kCodeCases[] = {
    {0x0001FFFF, 131071 * 0.25 - 1.5, "largest code"},
    {0x00020000, -131072 * 0.125 - 1.5, "smallest code, negative gain"},
    {0x0003FFFF, -0.125 - 1.5, "code -1"},
    {0x00000000, -1.5, "code 0"},
    {0x007C0005, 5 * 0.25 - 1.5, "tag bits play no part"},
    {0x00FE0005, -131067 * 0.125 - 1.5, "tag bits with a negative code"},
    {0xFF800005, 5 * 0.25 - 1.5, "bits 31..23 play no part"},
};

TEST(RangeCod2Val, ConvertsTheCodeByItsSign) {
    RangeCalibration calibration(0.25, 0.125, 1.5);  // and a NaN in the gain table's first bytes
    for (const CodeCase& c : kCodeCases) {
        EXPECT_EQ(bitsOf(api().ostrelmMath_cod2val(calibration.offsets.get(),
                                                   calibration.gains.get(), 0, c.codeWord, 0)),
                  bitsOf(c.expected))
            << c.what;
    }
}

TEST(RangeCod2Val, CodeZeroTakesThePositiveGain) {
    // Zero times either finite gain is zero: an infinite negative gain would give NaN instead.
    RangeCalibration calibration(2.0, INFINITY, 0.0);
    EXPECT_EQ(bitsOf(api().ostrelmMath_cod2val(calibration.offsets.get(), calibration.gains.get(),
                                               0, 0x00000000, 0)),
              bitsOf(0.0));
}

TEST(RangeCod2Val, EachRangeAndChannelReadsItsOwnEntries) {
    // Entry (r, c): offset 100 r + c + 0.5, positive gain 1 + r + c / 32, negative gain twice that,
    // negated. Every number is distinct, so a wrong stride shows.
    RangeCalibration calibration;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 32; ++c) {
            const double gain = 1 + r + c / 32.0;
            calibration.set(r, c, gain, -2 * gain, 100 * r + c + 0.5);
        }
    struct {
        int32_t range, channel;
        double ofCode10, ofCodeMinus2;
    } const cases[] = {
        {0, 0, 9.5, 3.5},
        {1, 5, 21.5625 - 105.5, 8.625 - 105.5},
        {2, 31, 39.6875 - 231.5, 15.875 - 231.5},
        {2, 0, 30 - 200.5, 12 - 200.5},
        {0, 31, 19.6875 - 31.5, 7.875 - 31.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api().ostrelmMath_cod2val(calibration.offsets.get(), calibration.gains.get(),
                                            c.range, 10, c.channel),
                  c.ofCode10)
            << c.range << " " << c.channel;
        EXPECT_EQ(api().ostrelmMath_cod2val(calibration.offsets.get(), calibration.gains.get(),
                                            c.range, 0x3FFFE, c.channel),
                  c.ofCodeMinus2)
            << c.range << " " << c.channel;
    }
}

TEST(RangeCod2Val, ProductAndDifferenceAreEachRoundedToDouble) {
    RangeCalibration calibration(0.1, 0.1, 0.3);
    // 3 × 0.1 rounds to 0.30000000000000004; less 0.3 leaves 2^-54. A fused multiply-subtract
    // would give 1.6653345369377348e-17 instead.
    EXPECT_EQ(
        api().ostrelmMath_cod2val(calibration.offsets.get(), calibration.gains.get(), 1, 3, 9),
        5.551115123125783e-17);
}

TEST(RangeCod2Val, IndexOutsideItsBoundsGivesNaN) {
    // Null tables: nothing may be read for these indices. (1, -1) and (0, 32) would name entries of
    // the tables by position, but each index is held to its own bound.
    struct {
        int32_t range, channel;
    } const cases[] = {
        {-1, 0}, {3, 0}, {1, -1}, {0, 32}, {INT32_MIN, 0}, {0, INT32_MAX}, {INT32_MAX, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_TRUE(std::isnan(api().ostrelmMath_cod2val(nullptr, nullptr, c.range, 5, c.channel)))
            << c.range << " " << c.channel;
}

}  // namespace
