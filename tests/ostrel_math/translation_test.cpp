// Frame translation of the first library: frame layout, selection, channel check, f64 and f32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api.h"
#include "block_outputs.h"
#include "records.h"
#include "text.h"

using namespace testing_support;

namespace {

// A translation call of either precision, with the output and text buffer it fills.
template <class Value>
struct Translation : TranslationOutput<Value> {
    using TranslationOutput<Value>::TranslationOutput;
    int32_t run(const CalibrationSet* calibration, const ScanList* scanList,
                const ScanList* selection, const std::vector<uint32_t>& words, int32_t frames) {
        if constexpr (std::is_same_v<Value, double>)
            return api().ostrelMath_translateResults(calibration, scanList, selection, words.data(),
                                                     this->values.data(), frames, this->errorText);
        else
            return api().ostrelMath_translateResultsFloat(calibration, scanList, selection,
                                                          words.data(), this->values.data(), frames,
                                                          this->errorText);
    }
};

template <class Value>
class TranslationTest : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(TranslationTest, Precisions);

TYPED_TEST(TranslationTest, EmptyBlocksWriteNothing) {
    struct {
        int32_t listLength, frameCount;
    } const cases[] = {{0, 3}, {2, 0}, {2, -1}, {-1, 2}, {-5, -5}, {INT32_MIN, 1}};
    Calibration calibration;
    for (const auto& c : cases) {
        auto list = makeList<ScanList>(c.listLength, {1, 2}, {3, 4});
        Translation<TypeParam> t(8);
        // The words are never read: a null block shows it.
        EXPECT_EQ(t.run(calibration.get(), list.get(), nullptr, {}, c.frameCount), 0)
            << c.listLength << " " << c.frameCount;
        EXPECT_TRUE(t.untouchedFrom(0));
        EXPECT_EQ(t.errorText, kUntouchedText);
    }
}

TYPED_TEST(TranslationTest, ListLongerThanItsArraysIsRefused) {
    Calibration calibration;
    auto list = makeList<ScanList>(257, {});
    Translation<TypeParam> t(4);
    EXPECT_EQ(t.run(calibration.get(), list.get(), nullptr, {}, 1), InvalidArgumentError);
    EXPECT_TRUE(t.untouchedFrom(0));
    EXPECT_EQ(t.errorText, kUntouchedText);
}

TYPED_TEST(TranslationTest, FrameAlternatesListAAndListB) {
    // Channel n converts code 0 to -n: the output shows which calibration each position used.
    Calibration calibration;
    for (int c = 0; c < 32; ++c) calibration.set(c, 1.0, 1.0, c + 1);
    auto list = makeList<ScanList>(3, {1, 2, 3}, {17, 18, 19});
    std::vector<uint32_t> words;
    for (int frame = 0; frame < 2; ++frame)
        for (int channel : {1, 17, 2, 18, 3, 19}) words.push_back(word24(channel, 0));
    Translation<TypeParam> t(12);
    ASSERT_EQ(t.run(calibration.get(), list.get(), nullptr, words, 2), 0);
    const std::vector<TypeParam> expected = {-1, -17, -2, -18, -3, -19, -1, -17, -2, -18, -3, -19};
    EXPECT_EQ(t.values, expected);
    EXPECT_EQ(t.errorText, kUntouchedText);
}

TYPED_TEST(TranslationTest, SelectionLeavesPositionsOutWithSkipValue) {
    Calibration calibration(2.0, 2.0, 0.0);
    calibration.selectedOnly(true);
    auto list = makeList<ScanList>(2, {1, 2}, {3, 4});
    auto selection = makeList<ScanList>(99, {0, 1}, {1, 0});  // its listLength is not read
    // Positions 0 and 3 are left out: their words carry wrong tags, which must not be noticed.
    const std::vector<uint32_t> words = {word24(9, 1), word24(3, 2), word24(2, 3), word24(9, 4)};
    Translation<TypeParam> t(4);
    ASSERT_EQ(t.run(calibration.get(), list.get(), selection.get(), words, 1), 0);
    const TypeParam skip = static_cast<TypeParam>(1e32);
    const std::vector<TypeParam> expected = {skip, 4, 6, skip};
    EXPECT_EQ(t.values, expected);
}

TYPED_TEST(TranslationTest, EmptySelectionSkipsEveryPosition) {
    Calibration calibration;
    calibration.selectedOnly(true);
    auto list = makeList<ScanList>(2, {1, 2}, {3, 4});
    auto selection = makeList<ScanList>(2, {0, 0}, {0, 0});
    const std::vector<uint32_t> words(8, 0xFFFFFFFF);
    Translation<TypeParam> t(8);
    ASSERT_EQ(t.run(calibration.get(), list.get(), selection.get(), words, 2), 0);
    for (TypeParam value : t.values) EXPECT_EQ(bitsOf(value), bitsOf(static_cast<TypeParam>(1e32)));
}

TYPED_TEST(TranslationTest, MismatchStopsAtOnceWithTheMessage) {
    // Frame length 4, three frames; position 3 of frame 1 (element 7) carries channel 7's tag where
    // the list expects channel 5.
    Calibration calibration;
    auto list = makeList<ScanList>(2, {1, 2}, {3, 5});
    std::vector<uint32_t> words;
    for (int frame = 0; frame < 3; ++frame)
        for (int channel : {1, 3, 2, 5}) words.push_back(word24(channel, 10 + frame));
    words[7] = word24(7, 0);
    Translation<TypeParam> t(12);
    EXPECT_EQ(t.run(calibration.get(), list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(t.errorText, mismatchMessage(5, 7));
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(t.values[i], static_cast<TypeParam>(10 + i / 4)) << i;
    EXPECT_TRUE(t.untouchedFrom(7));
}

TYPED_TEST(TranslationTest, EntriesThatAreNoChannelNumberNeverPass) {
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{0, 1}, {33, 32}, {-1, 1}, {INT32_MIN, 32}, {INT32_MAX, 32}};
    Calibration calibration;
    for (const auto& c : cases) {
        auto list = makeList<ScanList>(1, {c.entry}, {1});
        Translation<TypeParam> t(2);
        EXPECT_EQ(t.run(calibration.get(), list.get(), nullptr, {word24(c.tagChannel, 0), 0}, 1),
                  ChannelMismatchError);
        EXPECT_EQ(t.errorText, mismatchMessage(c.entry, c.tagChannel));
        EXPECT_TRUE(t.untouchedFrom(0));
    }
}

TEST(TranslationMessage, LongestMessageTakes39Bytes) {
    Calibration calibration;
    auto list = makeList<ScanList>(1, {INT32_MIN}, {1});
    char errorText[64];
    std::memset(errorText, '#', sizeof errorText);
    double values[2];
    const uint32_t words[2] = {word24(32, 0), 0};
    ASSERT_EQ(api().ostrelMath_translateResults(calibration.get(), list.get(), nullptr, words,
                                                values, 1, errorText),
              ChannelMismatchError);
    EXPECT_EQ(std::strlen(errorText), 38u);
    EXPECT_EQ(errorText[39], '#') << "nothing written past the terminating zero";
}

TYPED_TEST(TranslationTest, UnusedBitsPlayNoPart) {
    Calibration calibration(0.5, 0.25, 0.0);
    auto list = makeList<ScanList>(1, {4}, {4});
    const std::vector<uint32_t> words = {word24(4, 6) | 0x07000000u, word24(4, -6) | 0x05000000u};
    Translation<TypeParam> t(2);
    ASSERT_EQ(t.run(calibration.get(), list.get(), nullptr, words, 1), 0);
    EXPECT_EQ(t.values, (std::vector<TypeParam>{3, -1.5}));
}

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
    Translation<TypeParam> t(32);
    ASSERT_EQ(t.run(calibration.get(), list.get(), nullptr, words, 1), 0);
    for (int channel = 1; channel <= 32; ++channel)
        EXPECT_EQ(t.values[channel - 1], static_cast<TypeParam>(1.5 * channel)) << channel;
}

// The f32 variant narrows gain and offset to f32 before the arithmetic; the f64 variant does not.
TEST(TranslationPrecision, FloatNarrowsTheCalibrationFirst) {
    struct {
        double gain, offset;
        int32_t code;
        double f64;
        float f32;
    } const cases[] = {
        {0.1, 0.3, 3, 5.551115123125783e-17, -7.450580596923828e-9f /* -2^-27 */},
        {0.1, 0.0, 8388607, 838860.7000000001, 838860.6875f},
    };
    for (const auto& c : cases) {
        Calibration calibration(c.gain, c.gain, c.offset);
        auto list = makeList<ScanList>(1, {32}, {32});
        const uint32_t words[2] = {word24(32, c.code), word24(32, c.code)};
        double f64[2];
        float f32[2];
        char errorText[64];
        ASSERT_EQ(api().ostrelMath_translateResults(calibration.get(), list.get(), nullptr, words,
                                                    f64, 1, errorText),
                  0);
        ASSERT_EQ(api().ostrelMath_translateResultsFloat(calibration.get(), list.get(), nullptr,
                                                         words, f32, 1, errorText),
                  0);
        EXPECT_EQ(bitsOf(f64[0]), bitsOf(c.f64));
        EXPECT_EQ(bitsOf(f32[0]), bitsOf(c.f32));
    }
}

TEST(TranslationPrecision, SkipValueBitPatterns) {
    Calibration calibration;
    calibration.selectedOnly(true);
    auto list = makeList<ScanList>(1, {1}, {1});
    auto selection = makeList<ScanList>(1, {0}, {0});
    const uint32_t words[2] = {0, 0};
    double f64[2];
    float f32[2];
    char errorText[64];
    ASSERT_EQ(api().ostrelMath_translateResults(calibration.get(), list.get(), selection.get(),
                                                words, f64, 1, errorText),
              0);
    ASSERT_EQ(api().ostrelMath_translateResultsFloat(calibration.get(), list.get(), selection.get(),
                                                     words, f32, 1, errorText),
              0);
    EXPECT_EQ(bitsOf(f64[1]), 0x4693B8B5B5056E17u);
    EXPECT_EQ(bitsOf(f32[1]), 0x749DC5AEu);
}

TEST(TranslationAlignment, OutputOnAFourByteBoundary) {
    Calibration calibration(0.5, 0.5, 0.0);
    auto list = makeList<ScanList>(2, {1, 2}, {3, 4});
    const uint32_t words[4] = {word24(1, 2), word24(3, 4), word24(2, 6), word24(4, 8)};
    Misaligned<double[4]> values;
    char errorText[64];
    ASSERT_EQ(api().ostrelMath_translateResults(calibration.get(), list.get(), nullptr, words,
                                                *values.get(), 1, errorText),
              0);
    double copy[4];
    std::memcpy(copy, values.get(), sizeof copy);
    EXPECT_EQ(std::vector<double>(copy, copy + 4), (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace
