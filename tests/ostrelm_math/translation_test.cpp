// Frame translation of the second library: frame layout, each channel in its group's range,
// selection, channel check, f64 and f32, and the limits it refuses.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "api.h"
#include "outputs.h"
#include "range_records.h"
#include "text.h"

using namespace testing_support;

namespace {

// A translation call of either precision, with the output and text buffer it fills.
template <class Value>
struct Translation : InterleavedOutput<Value> {
    using InterleavedOutput<Value>::InterleavedOutput;
    int32_t run(RangeCalibration& calibration, const RangeScanList* scanList,
                const RangeScanList* selection, const std::vector<uint32_t>& words,
                int32_t frames) {
        if constexpr (std::is_same_v<Value, double>)
            return api().ostrelmMath_translateResults(
                calibration.offsets.get(), calibration.gains.get(), scanList, selection,
                words.data(), this->values.data(), frames, this->errorText);
        else
            return api().ostrelmMath_translateResultsFloat(
                calibration.offsets.get(), calibration.gains.get(), scanList, selection,
                words.data(), this->values.data(), frames, this->errorText);
    }
};

template <class Value>
class RangeTranslationTest : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(RangeTranslationTest, Precisions);

TYPED_TEST(RangeTranslationTest, EmptyBlocksWriteNothing) {
    struct {
        int32_t listLength, frameCount;
    } const cases[] = {{0, 3}, {2, 0}, {2, -1}, {-1, 2}, {-5, -5}, {INT32_MIN, 1}};
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(c.listLength, {1, 2}, {3, 4});
        Translation<TypeParam> t(8);
        // The words are never read: a null block shows it.
        EXPECT_EQ(t.run(calibration, list.get(), nullptr, {}, c.frameCount), 0)
            << c.listLength << " " << c.frameCount;
        EXPECT_TRUE(t.untouchedFrom(0));
        EXPECT_EQ(t.errorText, kUntouchedText);
    }
}

TYPED_TEST(RangeTranslationTest, ArgumentsOutsideTheLimitsAreRefused) {
    struct {
        int32_t listLength, frameCount;
        std::array<int32_t, 4> groupRange;
        const char* what;
    } const cases[] = {
        {1025, 1, {0, 0, 0, 0}, "list longer than its arrays"},
        {1, 1, {0, 0, 3, 0}, "range 3"},
        {1, 1, {-1, 0, 0, 0}, "range -1"},
        {1, 1, {0, 0, 0, INT32_MIN}, "group of no listed channel"},
        {1, 0, {0, 2, 0, 7}, "empty block"},
    };
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(c.listLength, {1}, {2}, c.groupRange);
        Translation<TypeParam> t(2);
        EXPECT_EQ(
            t.run(calibration, list.get(), nullptr, {word18(1, 1), word18(2, 1)}, c.frameCount),
            InvalidArgumentError)
            << c.what;
        EXPECT_TRUE(t.untouchedFrom(0)) << c.what;
        EXPECT_EQ(t.errorText, kUntouchedText) << c.what;
    }
}

TYPED_TEST(RangeTranslationTest, LongestListFillsTheFrame) {
    // 1024 entries a list: a frame of 2048 positions, channel (j mod 32) + 1 at position j; code j.
    RangeCalibration calibration;
    auto list = makeRangeList(1024, {});
    std::vector<uint32_t> words;
    for (int32_t j = 0; j < 2048; ++j) {
        (j % 2 ? list->listB : list->listA)[j / 2] = j % 32 + 1;
        words.push_back(word18(j % 32 + 1, j));
    }
    Translation<TypeParam> t(2048);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    for (int32_t j : {0, 1, 1023, 2046, 2047}) EXPECT_EQ(t.values[j], static_cast<TypeParam>(j));
}

TYPED_TEST(RangeTranslationTest, FrameAlternatesListAAndListB) {
    // Channel n converts code 0 to -n: the output shows which calibration each position used.
    RangeCalibration calibration;
    for (int c = 0; c < 32; ++c) calibration.set(0, c, 1.0, 1.0, c + 1);
    auto list = makeRangeList(2, {1, 3}, {2, 4});
    std::vector<uint32_t> words;
    for (int frame = 0; frame < 2; ++frame)
        for (int channel : {1, 2, 3, 4}) words.push_back(word18(channel, 0));
    Translation<TypeParam> t(8);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 2), 0);
    EXPECT_EQ(t.values, (std::vector<TypeParam>{-1, -2, -3, -4, -1, -2, -3, -4}));
    EXPECT_EQ(t.errorText, kUntouchedText);
}

TYPED_TEST(RangeTranslationTest, EveryChannelUsesItsGroupsRange) {
    // Entry (r, c): gains r + 1 and -(r + 1), offset 100 r + c, so code 2 and code -2 both convert
    // to 2 (r + 1) - 100 r - c. Group g = c mod 4 is in range kRangeOfGroup[g].
    const std::array<int32_t, 4> kRangeOfGroup = {0, 2, 1, 1};
    RangeCalibration calibration;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 32; ++c) calibration.set(r, c, r + 1, -(r + 1), 100 * r + c);
    auto list = makeRangeList(16, {}, {}, kRangeOfGroup);
    std::vector<uint32_t> words;
    for (int c = 0; c < 32; ++c) {
        (c % 2 ? list->listB : list->listA)[c / 2] = c + 1;
        words.push_back(word18(c + 1, c % 3 ? 2 : -2));
    }
    Translation<TypeParam> t(32);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    for (int c = 0; c < 32; ++c) {
        const int r = kRangeOfGroup[c % 4];
        EXPECT_EQ(t.values[c], static_cast<TypeParam>(2 * (r + 1) - 100 * r - c)) << c + 1;
    }
    // Channel 6 (group 1) in range 2, channel 5 (group 0) in range 0, channel 8 (group 3) in 1.
    EXPECT_EQ(t.values[5], -199);
    EXPECT_EQ(t.values[4], -2);
    EXPECT_EQ(t.values[7], -103);
}

TYPED_TEST(RangeTranslationTest, SelectionLeavesPositionsOutWithSkipValue) {
    RangeCalibration calibration(2.0, 2.0, 0.0);
    calibration.selectedOnly(true);
    auto list = makeRangeList(2, {1, 2}, {3, 4});
    // The selection's group ranges and listLength hold a pattern that is no range: not read.
    auto selection = makeList<RangeScanList>(99, {0, 1}, {1, 0});
    // Positions 0 and 3 are left out: their words carry wrong tags, which must not be noticed.
    const std::vector<uint32_t> words = {word18(9, 1), word18(3, 2), word18(2, 3), word18(9, 4)};
    Translation<TypeParam> t(4);
    ASSERT_EQ(t.run(calibration, list.get(), selection.get(), words, 1), 0);
    const TypeParam skip = static_cast<TypeParam>(1e32);
    EXPECT_EQ(t.values, (std::vector<TypeParam>{skip, 4, 6, skip}));
}

TYPED_TEST(RangeTranslationTest, MismatchStopsAtOnceWithTheMessage) {
    // Frame length 4, three frames; position 3 of frame 1 (element 7) carries channel 7's tag where
    // the list expects channel 5.
    RangeCalibration calibration;
    auto list = makeRangeList(2, {1, 2}, {3, 5});
    std::vector<uint32_t> words;
    for (int frame = 0; frame < 3; ++frame)
        for (int channel : {1, 3, 2, 5}) words.push_back(word18(channel, 10 + frame));
    words[7] = word18(7, 0);
    Translation<TypeParam> t(12);
    EXPECT_EQ(t.run(calibration, list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(t.errorText, mismatchMessage(5, 7));
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(t.values[i], static_cast<TypeParam>(10 + i / 4)) << i;
    EXPECT_TRUE(t.untouchedFrom(7));
}

TYPED_TEST(RangeTranslationTest, EntriesThatAreNoChannelNumberNeverPass) {
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{0, 1}, {33, 32}, {-1, 1}, {INT32_MIN, 32}, {INT32_MAX, 32}};
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(1, {c.entry}, {1});
        Translation<TypeParam> t(2);
        EXPECT_EQ(t.run(calibration, list.get(), nullptr, {word18(c.tagChannel, 0), 0}, 1),
                  ChannelMismatchError);
        EXPECT_EQ(t.errorText, mismatchMessage(c.entry, c.tagChannel));
        EXPECT_TRUE(t.untouchedFrom(0));
    }
}

TYPED_TEST(RangeTranslationTest, UnusedBitsPlayNoPart) {
    // Bits 31..23 set would make a tag above 31, or a different code, if they were not masked off.
    RangeCalibration calibration(0.5, 0.25, 0.0);
    auto list = makeRangeList(1, {4}, {4});
    const std::vector<uint32_t> words = {word18(4, 6) | 0xFF800000u, word18(4, -6) | 0x00800000u};
    Translation<TypeParam> t(2);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    EXPECT_EQ(t.values, (std::vector<TypeParam>{3, -1.5}));
}

// The f32 variant narrows the effective calibration to f32 before the arithmetic; the f64 variant
// does not. Channel 32 is in group 3, here range 2: only that range's entry holds the numbers.
TEST(RangeTranslationPrecision, FloatNarrowsTheCalibrationFirst) {
    struct {
        double gain, offset;
        int32_t code;
        double f64;
        float f32;
    } const cases[] = {
        {0.1, 0.3, 3, 5.551115123125783e-17, -7.450580596923828e-9f /* -2^-27 */},
        {0.1, 0.0, 131071, 13107.1, 13107.1005859375f /* not 13107.099609375 */},
    };
    for (const auto& c : cases) {
        RangeCalibration calibration(0.0, 0.0, 0.0);
        calibration.set(2, 31, c.gain, c.gain, c.offset);
        auto list = makeRangeList(1, {32}, {32}, {0, 0, 0, 2});
        const uint32_t words[2] = {word18(32, c.code), word18(32, c.code)};
        double f64[2];
        float f32[2];
        char errorText[64];
        ASSERT_EQ(
            api().ostrelmMath_translateResults(calibration.offsets.get(), calibration.gains.get(),
                                               list.get(), nullptr, words, f64, 1, errorText),
            0);
        ASSERT_EQ(api().ostrelmMath_translateResultsFloat(calibration.offsets.get(),
                                                          calibration.gains.get(), list.get(),
                                                          nullptr, words, f32, 1, errorText),
                  0);
        EXPECT_EQ(bitsOf(f64[0]), bitsOf(c.f64));
        EXPECT_EQ(bitsOf(f32[0]), bitsOf(c.f32));
    }
}

TEST(RangeTranslationPrecision, SkipValueBitPatterns) {
    RangeCalibration calibration;
    calibration.selectedOnly(true);
    auto list = makeRangeList(1, {1}, {1});
    auto selection = makeRangeList(1, {0}, {0});
    const uint32_t words[2] = {0, 0};
    double f64[2];
    float f32[2];
    char errorText[64];
    ASSERT_EQ(
        api().ostrelmMath_translateResults(calibration.offsets.get(), calibration.gains.get(),
                                           list.get(), selection.get(), words, f64, 1, errorText),
        0);
    ASSERT_EQ(api().ostrelmMath_translateResultsFloat(calibration.offsets.get(),
                                                      calibration.gains.get(), list.get(),
                                                      selection.get(), words, f32, 1, errorText),
              0);
    EXPECT_EQ(bitsOf(f64[1]), 0x4693B8B5B5056E17u);
    EXPECT_EQ(bitsOf(f32[1]), 0x749DC5AEu);
}

TEST(RangeTranslationAlignment, OutputOnAFourByteBoundary) {
    RangeCalibration calibration(0.5, 0.5, 0.0);
    auto list = makeRangeList(2, {1, 2}, {3, 4});
    const uint32_t words[4] = {word18(1, 2), word18(3, 4), word18(2, 6), word18(4, 8)};
    Misaligned<double[4]> values;
    char errorText[64];
    ASSERT_EQ(
        api().ostrelmMath_translateResults(calibration.offsets.get(), calibration.gains.get(),
                                           list.get(), nullptr, words, *values.get(), 1, errorText),
        0);
    double copy[4];
    std::memcpy(copy, values.get(), sizeof copy);
    EXPECT_EQ(std::vector<double>(copy, copy + 4), (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace
