// Frame translation of the range family: each channel in its group's range, the group ranges it
// refuses, and the Float export's narrowed calibration. What every family's translation shares is
// in tests/shared/translation_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "families.h"

using namespace testing_support;

namespace {

template <class Value>
class RangeTranslationTest : public ::testing::Test {};
TYPED_TEST_SUITE(RangeTranslationTest, Precisions);

TYPED_TEST(RangeTranslationTest, GroupRangesThatAreNoRangeAreRefused) {
    struct {
        int32_t listLength, frameCount;
        std::array<int32_t, 4> groupRange;
        const char* what;
    } const cases[] = {
        {1, 1, {0, 0, 3, 0}, "range 3"},
        {1, 1, {-1, 0, 0, 0}, "range -1"},
        {1, 1, {0, 0, 0, INT32_MIN}, "group of no listed channel"},
        {1, 0, {0, 2, 0, 7}, "empty block"},
    };
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(c.listLength, {1}, {2}, c.groupRange);
        Translation<RangeFamily, TypeParam> t(2);
        EXPECT_EQ(
            t.run(calibration, list.get(), nullptr, {word18(1, 1), word18(2, 1)}, c.frameCount),
            InvalidArgumentError)
            << c.what;
        EXPECT_TRUE(t.untouchedFrom(0)) << c.what;
        EXPECT_EQ(t.errorText, kUntouchedText) << c.what;
    }
}

TYPED_TEST(RangeTranslationTest, EveryChannelUsesItsGroupsRange) {
    // Entry (r, c): gains r + 1 and -(r + 1), offset 100 r + c, so code 2 and code -2 both convert
    // to 2 (r + 1) - 100 r - c. Group g of channel c + 1 is in range kRangeOfGroup[g].
    const std::array<int32_t, 4> kRangeOfGroup = {0, 2, 1, 1};
    constexpr const ostrel::host::FamilyTraits& kRange =
        ostrel::host::traitsOf(ostrel::host::Family::Range);
    constexpr int kChannels = kRange.channels;
    RangeCalibration calibration;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < kChannels; ++c) calibration.set(r, c, r + 1, -(r + 1), 100 * r + c);
    auto list = makeRangeList(kChannels / 2, {}, {}, kRangeOfGroup);
    std::vector<uint32_t> words;
    for (int c = 0; c < kChannels; ++c) {
        setPosition(*list, c, c + 1);
        words.push_back(word18(c + 1, c % 3 ? 2 : -2));
    }
    Translation<RangeFamily, TypeParam> t(kChannels);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    for (int c = 0; c < kChannels; ++c) {
        const int r = kRangeOfGroup[ostrel::host::groupOf(kRange, c + 1)];
        EXPECT_EQ(t.values[c], static_cast<TypeParam>(2 * (r + 1) - 100 * r - c)) << c + 1;
    }
    // Channel 6 (group 1) in range 2, channel 5 (group 0) in range 0, channel 8 (group 3) in 1.
    EXPECT_EQ(t.values[5], -199);
    EXPECT_EQ(t.values[4], -2);
    EXPECT_EQ(t.values[7], -103);
}

// The f32 variant narrows the effective calibration to f32 before the arithmetic; the f64 variant
// does not. Channel 32 is in group 3, here range 2: only that range's entry holds the numbers.
TEST(RangeTranslationPrecision, FloatNarrowsTheCalibrationFirst) {
    const NarrowingCase cases[] = {
        {0.1, 0.3, 3, 5.551115123125783e-17, -7.450580596923828e-9f /* -2^-27 */},
        {0.1, 0.0, 131071, 13107.1, 13107.1005859375f /* not 13107.099609375 */},
    };
    for (const auto& c : cases) {
        RangeCalibration calibration(0.0, 0.0, 0.0);
        calibration.set(2, 31, c.gain, c.gain, c.offset);
        auto list = makeRangeList(1, {32}, {32}, {0, 0, 0, 2});
        const BothPrecisions value =
            translateInBothPrecisions<RangeFamily>(calibration, list.get(), word18(32, c.code));
        EXPECT_EQ(bitsOf(value.f64), bitsOf(c.f64));
        EXPECT_EQ(bitsOf(value.f32), bitsOf(c.f32));
    }
}

}  // namespace
