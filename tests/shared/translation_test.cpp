// The frame translation every family runs, each export in f64 and f32: selection, channel check
// with its message, list limits, unused word bits, the fill value and its bits. The frame layouts
// follow: paired lists for the main and range families here, listA alone in the Lyra family's
// own tests.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "families.h"
#include "text.h"

using namespace testing_support;

namespace {

template <class T>
class BlockTranslation : public ::testing::Test {};
using Translations =
    ::testing::Types<Translation<MainFamily, double>, Translation<MainFamily, float>,
                     Translation<LyraFamily, double>, Translation<LyraFamily, float>,
                     Translation<RangeFamily, double>, Translation<RangeFamily, float>>;
TYPED_TEST_SUITE(BlockTranslation, Translations, FamilyName);

// The fill value's bit pattern in each precision.
uint64_t skipBits(double) {
    return 0x4693B8B5B5056E17u;
}
uint32_t skipBits(float) {
    return 0x749DC5AEu;
}

TYPED_TEST(BlockTranslation, EmptyBlocksWriteNothing) {
    struct {
        int32_t listLength, frameCount;
    } const cases[] = {{0, 3}, {2, 0}, {2, -1}, {-1, 2}, {-5, -5}, {INT32_MIN, 1}};
    typename TypeParam::Records calibration;
    for (const auto& c : cases) {
        auto list = TypeParam::list(c.listLength, {1, 2}, {3, 4});
        TypeParam t(8);
        // The words are never read: a null block shows it.
        EXPECT_EQ(t.run(calibration, list.get(), nullptr, {}, c.frameCount), 0)
            << c.listLength << " " << c.frameCount;
        EXPECT_TRUE(t.untouchedFrom(0));
        EXPECT_EQ(t.errorText, kUntouchedText);
    }
}

TYPED_TEST(BlockTranslation, ListLongerThanItsArraysIsRefused) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::list(TypeParam::kListCapacity + 1, {});
    TypeParam t(4);
    EXPECT_EQ(t.run(calibration, list.get(), nullptr, {}, 1), InvalidArgumentError);
    EXPECT_TRUE(t.untouchedFrom(0));
    EXPECT_EQ(t.errorText, kUntouchedText);
}

TYPED_TEST(BlockTranslation, LongestListFillsTheFrame) {
    // Lists filled to capacity: the family's channels in turn, position j carrying code j.
    const int32_t positions = TypeParam::kListCapacity * TypeParam::kPositionsPerEntry;
    typename TypeParam::Records calibration;
    auto list = TypeParam::list(TypeParam::kListCapacity, {});
    std::vector<uint32_t> words;
    for (int32_t j = 0; j < positions; ++j) {
        const int channel = j % TypeParam::kChannelCount + 1;
        TypeParam::setPosition(*list, j, channel);
        words.push_back(TypeParam::word(channel, j));
    }
    TypeParam t(words.size());
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    for (int32_t j : {0, 1, positions / 2 - 1, positions - 2, positions - 1})
        EXPECT_EQ(t.values[j], static_cast<typename TypeParam::Value>(j)) << j;
}

TYPED_TEST(BlockTranslation, SelectionLeavesPositionsOutWithSkipValue) {
    typename TypeParam::Records calibration(2.0, 2.0, 0.0);
    calibration.selectedOnly(true);
    auto list = TypeParam::frame({1, 3, 2, 4});
    // Only the selection's marks are read: its other words (listLength, the range family's group
    // ranges, the Lyra family's listB) hold what would show if they were.
    auto selection = TypeParam::selection({0, 1, 1, 0});
    // Positions 0 and 3 are left out: their words carry wrong tags, which must not be noticed.
    const std::vector<uint32_t> words = {TypeParam::word(9, 1), TypeParam::word(3, 2),
                                         TypeParam::word(2, 3), TypeParam::word(9, 4)};
    TypeParam t(4);
    ASSERT_EQ(t.run(calibration, list.get(), selection.get(), words, 1), 0);
    EXPECT_EQ(bitsOf(t.values[0]), skipBits(t.values[0]));
    EXPECT_EQ(t.values[1], 4);
    EXPECT_EQ(t.values[2], 6);
    EXPECT_EQ(bitsOf(t.values[3]), skipBits(t.values[3]));
}

TYPED_TEST(BlockTranslation, SelectionIsIgnoredUnlessAsked) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 3, 2, 4});
    auto selection = TypeParam::selection({0, 0, 0, 0});
    TypeParam t(4);
    ASSERT_EQ(t.run(calibration, list.get(), selection.get(),
                    countingWords<TypeParam>({1, 3, 2, 4}, 1), 1),
              0);
    EXPECT_EQ(t.values, (std::vector<typename TypeParam::Value>{1, 2, 3, 4}));
}

TYPED_TEST(BlockTranslation, EmptySelectionSkipsEveryPosition) {
    typename TypeParam::Records calibration;
    calibration.selectedOnly(true);
    auto list = TypeParam::frame({1, 3, 2, 4});
    auto selection = TypeParam::selection({0, 0, 0, 0});
    const std::vector<uint32_t> words(8, 0xFFFFFFFF);
    TypeParam t(8);
    ASSERT_EQ(t.run(calibration, list.get(), selection.get(), words, 2), 0);
    for (auto value : t.values) EXPECT_EQ(bitsOf(value), skipBits(value));
}

TYPED_TEST(BlockTranslation, MismatchWithoutTextBufferIsReportedByTheStatus) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 2});
    const std::vector<uint32_t> words = {TypeParam::word(1, 5), TypeParam::word(3, 5)};
    TypeParam t(2);
    EXPECT_EQ(TypeParam::translate(calibration, list.get(), nullptr, words.data(), t.values.data(),
                                   1, nullptr),
              ChannelMismatchError);
    EXPECT_EQ(t.values[0], 5);
    EXPECT_TRUE(t.untouchedFrom(1));
}

TYPED_TEST(BlockTranslation, MismatchStopsAtOnceWithTheMessage) {
    // Frame length 4, three frames; position 3 of frame 1 (element 7) carries channel 7's tag where
    // the list expects channel 5.
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 3, 2, 5});
    std::vector<uint32_t> words;
    for (int frame = 0; frame < 3; ++frame)
        for (int channel : {1, 3, 2, 5}) words.push_back(TypeParam::word(channel, 10 + frame));
    words[7] = TypeParam::word(7, 0);
    TypeParam t(12);
    EXPECT_EQ(t.run(calibration, list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(t.errorText, mismatchMessage(5, 7));
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(t.values[i], static_cast<typename TypeParam::Value>(10 + i / 4)) << i;
    EXPECT_TRUE(t.untouchedFrom(7));
}

TYPED_TEST(BlockTranslation, EntriesThatAreNoChannelNumberNeverPass) {
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{0, 1}, {33, 32}, {-1, 1}, {INT32_MIN, 32}, {INT32_MAX, 32}};
    typename TypeParam::Records calibration;
    for (const auto& c : cases) {
        auto list = TypeParam::frame({c.entry, 1});
        TypeParam t(2);
        EXPECT_EQ(t.run(calibration, list.get(), nullptr, {TypeParam::word(c.tagChannel, 0), 0}, 1),
                  ChannelMismatchError);
        EXPECT_EQ(t.errorText, mismatchMessage(c.entry, c.tagChannel));
        EXPECT_TRUE(t.untouchedFrom(0));
    }
}

TYPED_TEST(BlockTranslation, LongestMessageTakes39Bytes) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({INT32_MIN, 1});
    TypeParam t(2);
    std::memset(t.errorText, '#', sizeof t.errorText);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, {TypeParam::word(32, 0), 0}, 1),
              ChannelMismatchError);
    EXPECT_EQ(std::strlen(t.errorText), 38u);
    EXPECT_EQ(t.errorText[39], '#') << "nothing written past the terminating zero";
}

TYPED_TEST(BlockTranslation, UnusedBitsPlayNoPart) {
    // Set, the unused bits would change the tag or the code if they were not masked off.
    typename TypeParam::Records calibration(0.5, 0.5, 0.0);
    auto list = TypeParam::frame({4, 4});
    const std::vector<uint32_t> words = {TypeParam::word(4, 6) | TypeParam::Form::kUnusedBits,
                                         TypeParam::word(4, -6) | TypeParam::Form::kUnusedBits};
    TypeParam t(2);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 1), 0);
    EXPECT_EQ(t.values, (std::vector<typename TypeParam::Value>{3, -3}));
}

TYPED_TEST(BlockTranslation, OutputOnAFourByteBoundary) {
    using Value = typename TypeParam::Value;
    typename TypeParam::Records calibration(0.5, 0.5, 0.0);
    auto list = TypeParam::frame({1, 3, 2, 4});
    const uint32_t words[4] = {TypeParam::word(1, 2), TypeParam::word(3, 4), TypeParam::word(2, 6),
                               TypeParam::word(4, 8)};
    Misaligned<Value[4]> values;
    char errorText[64];
    ASSERT_EQ(
        TypeParam::translate(calibration, list.get(), nullptr, words, values.data(), 1, errorText),
        0);
    Value copy[4];
    std::memcpy(copy, values.get(), sizeof copy);
    EXPECT_EQ(std::vector<Value>(copy, copy + 4), (std::vector<Value>{1, 2, 3, 4}));
}

// The paired frame of the main and range families: 2 × listLength positions, listA and listB in
// turn.
template <class T>
class PairedFrameTranslation : public ::testing::Test {};
using PairedTranslations =
    ::testing::Types<Translation<MainFamily, double>, Translation<MainFamily, float>,
                     Translation<RangeFamily, double>, Translation<RangeFamily, float>>;
TYPED_TEST_SUITE(PairedFrameTranslation, PairedTranslations, FamilyName);

TYPED_TEST(PairedFrameTranslation, FrameAlternatesListAAndListB) {
    // Channel n converts code 0 to -n: the output shows which calibration each position used.
    typename TypeParam::Records calibration;
    for (int c = 0; c < 32; ++c) TypeParam::setChannel(calibration, c, 1.0, 1.0, c + 1);
    auto list = TypeParam::list(3, {1, 2, 3}, {17, 18, 19});
    std::vector<uint32_t> words;
    for (int frame = 0; frame < 2; ++frame)
        for (int channel : {1, 17, 2, 18, 3, 19}) words.push_back(TypeParam::word(channel, 0));
    TypeParam t(12);
    ASSERT_EQ(t.run(calibration, list.get(), nullptr, words, 2), 0);
    const std::vector<typename TypeParam::Value> expected = {-1, -17, -2, -18, -3, -19,
                                                             -1, -17, -2, -18, -3, -19};
    EXPECT_EQ(t.values, expected);
    EXPECT_EQ(t.errorText, kUntouchedText);
}

}  // namespace
