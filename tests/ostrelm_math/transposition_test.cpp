// Frame transposition of the range family: dense per-channel arrays, each channel in its group's
// range, and the channel check on every converted word, wanted or not.
#include <gtest/gtest.h>

#include <vector>

#include "api.h"
#include "block_outputs.h"
#include "range_records.h"
#include "text.h"

using namespace testing_support;

namespace {

// The 32 channel arrays and a transposition call that fills them.
struct TranspositionCall : ChannelOutputs<32> {
    int32_t run(RangeCalibration& calibration, const RangeScanList* list,
                const RangeScanList* selection, const std::vector<uint32_t>& words,
                int32_t frames) {
        return api().ostrelmMath_transposeResults(calibration.offsets.get(),
                                                  calibration.gains.get(), list, selection,
                                                  words.data(), pointer, frames, errorText);
    }
};

// Words for `frames` frames of the given channel sequence, codes counting up from 1.
std::vector<uint32_t> countingWords(std::initializer_list<int> frame, int frames) {
    return countingWordsOf(word18, frame, frames);
}

TEST(RangeTransposition, ChannelListedTwiceGetsTwoValuesPerFrame) {
    RangeCalibration calibration;
    auto list = makeRangeList(2, {3, 3}, {5, 7});
    TranspositionCall out;
    ASSERT_EQ(out.run(calibration, list.get(), nullptr, countingWords({3, 5, 3, 7}, 4), 4), 0);
    EXPECT_EQ(out.of(3), (std::vector<double>{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(out.of(5), (std::vector<double>{2, 6, 10, 14}));
    EXPECT_EQ(out.of(7), (std::vector<double>{4, 8, 12, 16}));
    EXPECT_TRUE(out.of(1).empty()) << "an unlisted channel receives nothing";
    EXPECT_TRUE(out.pointersUnchanged());
    EXPECT_EQ(out.errorText, kUntouchedText);
}

TEST(RangeTransposition, ChannelsConvertInTheirGroupsRange) {
    // Groups 0..3 in ranges 1, 0, 2, 0; each range's entry of channels 1, 2, 3 and 8 has its own
    // offset.
    RangeCalibration calibration(1.0, 1.0, 1000.0);
    calibration.set(1, 0, 2.0, 3.0, 10.0);  // channel 1, group 0
    calibration.set(0, 1, 2.0, 3.0, 20.0);  // channel 2, group 1
    calibration.set(2, 2, 2.0, 3.0, 30.0);  // channel 3, group 2
    calibration.set(0, 7, 2.0, 3.0, 40.0);  // channel 8, group 3
    auto list = makeRangeList(2, {1, 3}, {2, 8}, {1, 0, 2, 0});
    TranspositionCall out;
    const std::vector<uint32_t> words = {word18(1, 5), word18(2, -5), word18(3, 5), word18(8, -5)};
    ASSERT_EQ(out.run(calibration, list.get(), nullptr, words, 1), 0);
    EXPECT_EQ(out.of(1), (std::vector<double>{0}));
    EXPECT_EQ(out.of(2), (std::vector<double>{-35}));
    EXPECT_EQ(out.of(3), (std::vector<double>{-20}));
    EXPECT_EQ(out.of(8), (std::vector<double>{-55}));
}

TEST(RangeTransposition, NullChannelGetsNothingButItsTagsAreChecked) {
    RangeCalibration calibration;
    auto list = makeRangeList(1, {2}, {9});
    TranspositionCall out;
    out.pointer[1] = nullptr;  // channel 2
    ASSERT_EQ(out.run(calibration, list.get(), nullptr, countingWords({2, 9}, 3), 3), 0);
    EXPECT_EQ(out.of(9), (std::vector<double>{2, 4, 6}));
    EXPECT_TRUE(out.of(2).empty());

    // Channel 4's tag in frame 1 where channel 2, unwanted, is expected.
    TranspositionCall again;
    again.pointer[1] = nullptr;
    std::vector<uint32_t> words = countingWords({2, 9}, 3);
    words[2] = word18(4, 0);
    EXPECT_EQ(again.run(calibration, list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(again.errorText, mismatchMessage(2, 4));
    EXPECT_EQ(again.of(9), (std::vector<double>{2}));
}

TEST(RangeTransposition, SelectionSkipsWithoutGapsOrChecks) {
    RangeCalibration calibration;
    calibration.selectedOnly(true);
    auto list = makeRangeList(2, {1, 1}, {2, 1});
    auto selection = makeList<RangeScanList>(0, {1, 0}, {1, 1});  // position 2 (listA[1]) left out
    std::vector<uint32_t> words = countingWords({1, 2, 1, 1}, 2);
    words[2] = word18(30, 3);  // a wrong tag at the left-out position: not reported
    TranspositionCall out;
    ASSERT_EQ(out.run(calibration, list.get(), selection.get(), words, 2), 0);
    EXPECT_EQ(out.of(1), (std::vector<double>{1, 4, 5, 8}));
    EXPECT_EQ(out.of(2), (std::vector<double>{2, 6}));
    EXPECT_TRUE(out.of(30).empty());
    EXPECT_EQ(out.errorText, kUntouchedText);
}

TEST(RangeTransposition, MismatchInTheSecondFrameKeepsWhatWasWritten) {
    // Positions run channels 1, 3, 2, 4; position 2 of frame 1 carries channel 5's tag.
    RangeCalibration calibration;
    auto list = makeRangeList(2, {1, 2}, {3, 4});
    std::vector<uint32_t> words = countingWords({1, 3, 2, 4}, 3);
    words[6] = word18(5, 7);
    TranspositionCall out;
    EXPECT_EQ(out.run(calibration, list.get(), nullptr, words, 3), ChannelMismatchError);
    EXPECT_EQ(out.errorText, mismatchMessage(2, 5));
    EXPECT_EQ(out.of(1), (std::vector<double>{1, 5}));
    EXPECT_EQ(out.of(3), (std::vector<double>{2, 6}));
    EXPECT_EQ(out.of(2), (std::vector<double>{3}));
    EXPECT_EQ(out.of(4), (std::vector<double>{4}));
    EXPECT_TRUE(out.of(5).empty());
    EXPECT_TRUE(out.pointersUnchanged());
}

TEST(RangeTransposition, EntryThatIsNoChannelNumberFails) {
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{0, 1}, {33, 32}, {-4, 1}};
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(1, {2}, {c.entry});
        TranspositionCall out;
        EXPECT_EQ(
            out.run(calibration, list.get(), nullptr, {word18(2, 1), word18(c.tagChannel, 2)}, 1),
            ChannelMismatchError);
        EXPECT_EQ(out.errorText, mismatchMessage(c.entry, c.tagChannel));
        EXPECT_EQ(out.of(2), (std::vector<double>{1}));
    }
}

TEST(RangeTransposition, EmptyBlocksAndRefusedLimitsWriteNothing) {
    struct {
        int32_t listLength, frameCount;
        std::array<int32_t, 4> groupRange;
        int32_t status;
    } const cases[] = {
        {2, 0, {}, 0},
        {2, -3, {}, 0},
        {0, 3, {}, 0},
        {-2, 3, {}, 0},
        {1025, 1, {}, InvalidArgumentError},
        {2, 1, {0, 3, 0, 0}, InvalidArgumentError},
        {2, 0, {0, 0, -1, 0}, InvalidArgumentError},
    };
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(c.listLength, {1, 2}, {3, 4}, c.groupRange);
        TranspositionCall out;
        const std::vector<uint32_t> words = countingWords({1, 3, 2, 4}, 1);
        EXPECT_EQ(out.run(calibration, list.get(), nullptr, words, c.frameCount), c.status)
            << c.listLength << " " << c.frameCount;
        EXPECT_TRUE(out.nothingWritten());
        EXPECT_EQ(out.errorText, kUntouchedText);
    }
}

}  // namespace
