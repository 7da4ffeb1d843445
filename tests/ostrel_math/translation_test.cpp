// Frame translation of the main family: each channel's own pair, and the f32 variant's narrowed
// calibration. What every family's translation shares is in tests/shared/translation_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "families.h"

using namespace testing_support;

namespace {

template <class Value>
class TranslationTest : public ::testing::Test {};
TYPED_TEST_SUITE(TranslationTest, Precisions);

TYPED_TEST(TranslationTest, EveryChannelUsesItsOwnPair) {
    // Channel n: positive gain n, negative gain -n, offset 0.5 n.
    Calibration calibration;
    for (int c = 0; c < 32; ++c) calibration.set(c, c + 1, -(c + 1), 0.5 * (c + 1));
    std::initializer_list<int32_t> listA = {1,  3,  5,  7,  9,  11, 13, 15,
                                            17, 19, 21, 23, 25, 27, 29, 31};
    std::initializer_list<int32_t> listB = {2,  4,  6,  8,  10, 12, 14, 16,
                                            18, 20, 22, 24, 26, 28, 30, 32};
    auto list = makeList<ScanList>(16, listA, listB);
    std::vector<uint32_t> words;
    for (int channel = 1; channel <= 32; ++channel)
        words.push_back(word24(channel, channel % 2 ? 2 : -2));
    Translation<MainFamily, TypeParam> t(32);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    for (int channel = 1; channel <= 32; ++channel)
        EXPECT_EQ(t.values[channel - 1], static_cast<TypeParam>(1.5 * channel)) << channel;
}

// The f32 variant narrows gain and offset to f32 before the arithmetic; the f64 variant does not.
TEST(TranslationPrecision, FloatNarrowsTheCalibrationFirst) {
    const NarrowingCase cases[] = {
        {0.1, 0.3, 3, 5.551115123125783e-17, -7.450580596923828e-9f /* -2^-27 */},
        {0.1, 0.0, 8388607, 838860.7000000001, 838860.6875f},
    };
    for (const auto& c : cases) {
        Calibration calibration(c.gain, c.gain, c.offset);
        auto list = makeList<ScanList>(1, {32}, {32});
        const BothPrecisions value =
            translateInBothPrecisions<MainFamily>(calibration, list.get(), word24(32, c.code));
        EXPECT_EQ(bitsOf(value.f64), bitsOf(c.f64));
        EXPECT_EQ(bitsOf(value.f32), bitsOf(c.f32));
    }
}

}  // namespace
