// The frame transposition every family runs: dense per-channel arrays filled in frame order, a
// channel listed twice, null channels, selection, empty blocks and the list limit; and, for the
// Lyra and range families, whose transpositions check every converted word's tag, the check and
// where it stops. What one family does alone is in its own tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families.h"
#include "text.h"

using namespace testing_support;

namespace {

// The fixture itself is empty: records, frames, words and output arrays all come through
// TypeParam, so each test body runs once per family listed here. A body may therefore use only
// what every listed family offers.
template <class T>
class BlockTransposition : public ::testing::Test {};
using Transpositions = ::testing::Types<Transposition<MainFamily>, Transposition<LyraFamily>,
                                        Transposition<RangeFamily>>;
TYPED_TEST_SUITE(BlockTransposition, Transpositions, FamilyName);

// With the default calibration a code comes out as the equal value, and countingWords numbers the
// words 1, 2, 3 and so on in position order. An expected number thus names the word it came from:
// in a frame of four, value 7 is frame 1, position 2.
TYPED_TEST(BlockTransposition, ChannelListedTwiceGetsTwoValuesPerFrame) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({3, 5, 3, 7});
    TypeParam out;
    ASSERT_EQ(
        out.run(calibration, list.get(), nullptr, countingWords<TypeParam>({3, 5, 3, 7}, 4), 4), 0);
    // Channel 3 sits at positions 0 and 2, so frame f gives it 4f + 1 and 4f + 3. Its array
    // advances two elements per frame while those of channels 5 and 7 advance one.
    EXPECT_EQ(out.of(3), (std::vector<double>{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(out.of(5), (std::vector<double>{2, 6, 10, 14}));
    EXPECT_EQ(out.of(7), (std::vector<double>{4, 8, 12, 16}));
    EXPECT_TRUE(out.of(1).empty()) << "an unlisted channel receives nothing";
    EXPECT_TRUE(out.pointersUnchanged());
    EXPECT_EQ(out.errorText, kUntouchedText);
}

TYPED_TEST(BlockTransposition, FrameLengthNotAMultipleOfFour) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 4, 2, 5, 3, 6});
    TypeParam out;
    ASSERT_EQ(out.run(calibration, list.get(), nullptr,
                      countingWords<TypeParam>({1, 4, 2, 5, 3, 6}, 2), 2),
              0);
    // Index 0 only pads the table, as channel numbers start at 1. With six positions per frame,
    // channel 5 at position 3 receives codes 4 and 10, that is position + 1 and position + 7.
    const int positionOf[] = {0, 0, 2, 4, 1, 3, 5};  // by channel
    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_EQ(out.of(channel),
                  (std::vector<double>{positionOf[channel] + 1.0, positionOf[channel] + 7.0}))
            << channel;
}

TYPED_TEST(BlockTransposition, NullChannelIsSkippedButItsWordsConsumed) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({2, 9});
    TypeParam out;
    // Only the table entry is cleared. The array behind it keeps its markers, and of(2) reads that
    // array, not the pointer. Channel 9 getting 2, 4, 6 shows that the unwanted words were still
    // stepped over.
    out.pointer[1] = nullptr;  // channel 2
    ASSERT_EQ(out.run(calibration, list.get(), nullptr, countingWords<TypeParam>({2, 9}, 3), 3), 0);
    EXPECT_EQ(out.of(9), (std::vector<double>{2, 4, 6}));
    EXPECT_TRUE(out.of(2).empty());
}

TYPED_TEST(BlockTransposition, SelectionSkipsWithoutGaps) {
    typename TypeParam::Records calibration;
    calibration.selectedOnly(true);
    auto list = TypeParam::frame({1, 2, 1, 1});
    auto selection = TypeParam::selection({1, 1, 0, 1});
    std::vector<uint32_t> words = countingWords<TypeParam>({1, 2, 1, 1}, 2);
    words[2] = TypeParam::word(7, 3);  // a wrong tag at the left-out position: not reported
    TypeParam out;
    ASSERT_EQ(out.run(calibration, list.get(), selection.get(), words, 2), 0);
    // Position 2 is left out, so channel 1 takes positions 0 and 3: codes 1 and 4, then 5 and 8.
    // Unlike a translation, which stores a fill value, a left-out position takes no element here,
    // and the next value closes up.
    EXPECT_EQ(out.of(1), (std::vector<double>{1, 4, 5, 8}));
    EXPECT_EQ(out.of(2), (std::vector<double>{2, 6}));
    EXPECT_TRUE(out.of(7).empty());
    EXPECT_EQ(out.errorText, kUntouchedText);
}

TYPED_TEST(BlockTransposition, SelectionIsIgnoredUnlessAsked) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 2});
    // No position is marked, so both arrays would stay empty if the selection were consulted
    // without selectedOnly being set.
    auto selection = TypeParam::selection({0, 0});
    TypeParam out;
    ASSERT_EQ(
        out.run(calibration, list.get(), selection.get(), countingWords<TypeParam>({1, 2}, 2), 2),
        0);
    EXPECT_EQ(out.of(1), (std::vector<double>{1, 3}));
    EXPECT_EQ(out.of(2), (std::vector<double>{2, 4}));
}

TYPED_TEST(BlockTransposition, EmptyBlocksWriteNothing) {
    struct {
        int32_t listLength, frameCount;
    } const cases[] = {{2, 0}, {2, -3}, {0, 3}, {-2, 3}, {INT32_MIN, INT32_MIN}};
    typename TypeParam::Records calibration;
    for (const auto& c : cases) {
        auto list = TypeParam::list(c.listLength, {1, 2}, {3, 4});
        TypeParam out;
        // The words are never read: an empty block shows it.
        EXPECT_EQ(out.run(calibration, list.get(), nullptr, {}, c.frameCount), 0)
            << c.listLength << " " << c.frameCount;
        EXPECT_TRUE(out.nothingWritten());
        EXPECT_EQ(out.errorText, kUntouchedText);
    }
}

TYPED_TEST(BlockTransposition, ListLongerThanItsArraysIsRefused) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::list(TypeParam::kListCapacity + 1, {1}, {1});
    TypeParam out;
    // One frame is asked for but no words are supplied, so the refusal has to come before the
    // first word is read.
    EXPECT_EQ(out.run(calibration, list.get(), nullptr, {}, 1), InvalidArgumentError);
    EXPECT_TRUE(out.nothingWritten());
    EXPECT_EQ(out.errorText, kUntouchedText);
}

TYPED_TEST(BlockTransposition, LongestListFillsTheArrays) {
    // Lists filled to capacity: the family's channels in turn, position j carrying code j + 1.
    const int32_t positions = TypeParam::kListCapacity * TypeParam::kPositionsPerEntry;
    // The number of positions has to be a multiple of this count. Otherwise the division that
    // sizes the arrays would round down, and the first channels would receive one value more than
    // their arrays hold.
    const int channels = TypeParam::kChannelCount;
    typename TypeParam::Records calibration;
    auto list = TypeParam::list(TypeParam::kListCapacity, {});
    std::vector<uint32_t> words;
    for (int32_t j = 0; j < positions; ++j) {
        TypeParam::setPosition(*list, j, j % channels + 1);
        // Codes start at 1 because the arrays below start out as zeros: a first value of 0 could
        // not be told from an element never written.
        words.push_back(TypeParam::word(j % channels + 1, j + 1));
    }
    // Each channel receives positions / channels values: more than its 16 slots hold.
    std::vector<std::vector<double>> arrays(channels, std::vector<double>(positions / channels));
    std::vector<double*> pointers;
    for (auto& array : arrays) pointers.push_back(array.data());
    char errorText[64];
    ASSERT_EQ(TypeParam::transpose(calibration, list.get(), nullptr, words.data(), pointers.data(),
                                   1, errorText),
              0);
    // These two elements are the ends of the block: position 0 is channel 1's first value, and the
    // last position, with code `positions`, is the last channel's final one.
    EXPECT_EQ(arrays[0].front(), 1);
    EXPECT_EQ(arrays[channels - 1].back(), positions);
}

// The Lyra and range transpositions check the tag of every word they convert, wanted or not.
template <class T>
class CheckedTransposition : public ::testing::Test {};
using CheckedTranspositions =
    ::testing::Types<Transposition<LyraFamily>, Transposition<RangeFamily>>;
TYPED_TEST_SUITE(CheckedTransposition, CheckedTranspositions, FamilyName);

TYPED_TEST(CheckedTransposition, MismatchStopsAtOnceKeepingWhatWasWritten) {
    // Positions run channels 1, 3, 2, 4; position 2 of frame 1 carries channel 5's tag.
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 3, 2, 4});
    std::vector<uint32_t> words = countingWords<TypeParam>({1, 3, 2, 4}, 3);
    // Index 6 is frame 1 × 4 + position 2. Code 7 is what the word held already, so only the tag
    // differs.
    words[6] = TypeParam::word(5, 7);
    TypeParam out;
    EXPECT_EQ(out.run(calibration, list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(out.errorText, mismatchMessage(2, 5));
    // Frame 1 got as far as positions 0 and 1, which stored 5 and 6. Channels 2 and 4 keep only
    // their frame 0 values, and nothing of frame 2 is written.
    EXPECT_EQ(out.of(1), (std::vector<double>{1, 5}));
    EXPECT_EQ(out.of(3), (std::vector<double>{2, 6}));
    EXPECT_EQ(out.of(2), (std::vector<double>{3}));
    EXPECT_EQ(out.of(4), (std::vector<double>{4}));
    EXPECT_TRUE(out.of(5).empty());
    EXPECT_TRUE(out.pointersUnchanged());
}

TYPED_TEST(CheckedTransposition, MismatchWithoutTextBufferIsReportedByTheStatus) {
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({1, 2});
    TypeParam out;
    // The call goes to transpose directly in order to pass a null text buffer. The temporary
    // vector lives until the end of the full expression, so its data stays valid throughout the
    // call.
    EXPECT_EQ(TypeParam::transpose(
                  calibration, list.get(), nullptr,
                  std::vector<uint32_t>{TypeParam::word(1, 5), TypeParam::word(3, 5)}.data(),
                  out.pointer, 1, nullptr),
              ChannelMismatchError);
    EXPECT_EQ(out.of(1), (std::vector<double>{5}));
    EXPECT_TRUE(out.of(2).empty());
}

TYPED_TEST(CheckedTransposition, NullChannelIsStillChecked) {
    // Channel 4's tag in frame 1 where channel 2, unwanted, is expected.
    typename TypeParam::Records calibration;
    auto list = TypeParam::frame({2, 9});
    std::vector<uint32_t> words = countingWords<TypeParam>({2, 9}, 3);
    // Index 2 is position 0 of frame 1. The call stops there, so the correct word for channel 9
    // that follows it is never converted.
    words[2] = TypeParam::word(4, 0);
    TypeParam out;
    out.pointer[1] = nullptr;
    EXPECT_EQ(out.run(calibration, list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(out.errorText, mismatchMessage(2, 4));
    EXPECT_EQ(out.of(9), (std::vector<double>{2})) << "frame 0's value stays";
}

TYPED_TEST(CheckedTransposition, EntryThatIsNoChannelNumberFails) {
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{0, 1}, {33, 32}, {-4, 1}, {INT32_MIN, 32}};
    typename TypeParam::Records calibration;
    for (const auto& c : cases) {
        // The valid entry comes first, so the value 1 stored for channel 2 shows that the bad
        // entry fails only when its own position is reached.
        auto list = TypeParam::frame({2, c.entry});
        TypeParam out;
        EXPECT_EQ(out.run(calibration, list.get(), nullptr,
                          {TypeParam::word(2, 1), TypeParam::word(c.tagChannel, 2)}, 1),
                  ChannelMismatchError);
        EXPECT_EQ(out.errorText, mismatchMessage(c.entry, c.tagChannel));
        EXPECT_EQ(out.of(2), (std::vector<double>{1}));
    }
}

}  // namespace
