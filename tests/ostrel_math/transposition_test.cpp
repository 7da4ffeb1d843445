// Frame transposition of the main family: dense per-channel arrays, the channel from the scan
// list.
#include <gtest/gtest.h>

#include <vector>

#include "api.h"
#include "block_outputs.h"
#include "records.h"

using namespace testing_support;

namespace {

// A transposition call with the 32 channel arrays it fills.
struct ChannelArrays : ChannelOutputs<32> {
    int32_t run(const CalibrationSet* calibration, const ScanList* list, const ScanList* selection,
                const std::vector<uint32_t>& words, int32_t frames, char* errorText = nullptr) {
        return api().ostrelMath_transposeResults(calibration, list, selection, words.data(),
                                                 pointer, frames, errorText);
    }
};

// Words for `frames` frames of the given channel sequence, codes counting up from 1.
std::vector<uint32_t> countingWords(std::initializer_list<int> frame, int frames) {
    return countingWordsOf(word24, frame, frames);
}

TEST(Transposition, ChannelListedTwiceGetsTwoValuesPerFrame) {
    Calibration calibration;
    auto list = makeList<ScanList>(2, {3, 3}, {5, 7});
    ChannelArrays out;
    ASSERT_EQ(out.run(calibration.get(), list.get(), nullptr, countingWords({3, 5, 3, 7}, 4), 4),
              0);
    EXPECT_EQ(out.of(3), (std::vector<double>{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(out.of(5), (std::vector<double>{2, 6, 10, 14}));
    EXPECT_EQ(out.of(7), (std::vector<double>{4, 8, 12, 16}));
    EXPECT_TRUE(out.of(1).empty()) << "an unlisted channel receives nothing";
    EXPECT_TRUE(out.pointersUnchanged());
}

TEST(Transposition, NullChannelIsSkippedButItsWordsConsumed) {
    Calibration calibration;
    auto list = makeList<ScanList>(1, {2}, {9});
    ChannelArrays out;
    out.pointer[1] = nullptr;  // channel 2
    ASSERT_EQ(out.run(calibration.get(), list.get(), nullptr, countingWords({2, 9}, 3), 3), 0);
    EXPECT_EQ(out.of(9), (std::vector<double>{2, 4, 6}));
    EXPECT_TRUE(out.of(2).empty());
}

TEST(Transposition, TagIsIgnoredTheListNamesTheChannel) {
    Calibration calibration;
    calibration.set(4, 3.0, 3.0, 1.0);        // channel 5
    calibration.set(6, 100.0, 100.0, 100.0);  // channel 7: must not be used
    auto list = makeList<ScanList>(1, {5}, {5});
    ChannelArrays out;
    ASSERT_EQ(out.run(calibration.get(), list.get(), nullptr, {word24(7, 2), word24(7, -2)}, 1), 0);
    EXPECT_EQ(out.of(5), (std::vector<double>{5, -7}));
    EXPECT_TRUE(out.of(7).empty());
}

TEST(Transposition, SelectionSkipsWithoutGaps) {
    Calibration calibration;
    calibration.selectedOnly(true);
    auto list = makeList<ScanList>(2, {1, 1}, {2, 1});
    auto selection = makeList<ScanList>(0, {1, 0}, {1, 1});  // position 2 (listA[1]) left out
    ChannelArrays out;
    ASSERT_EQ(
        out.run(calibration.get(), list.get(), selection.get(), countingWords({1, 2, 1, 1}, 2), 2),
        0);
    EXPECT_EQ(out.of(1), (std::vector<double>{1, 4, 5, 8}));
    EXPECT_EQ(out.of(2), (std::vector<double>{2, 6}));
}

TEST(Transposition, FrameLengthNotAMultipleOfFour) {
    Calibration calibration;
    auto list = makeList<ScanList>(3, {1, 2, 3}, {4, 5, 6});
    ChannelArrays out;
    ASSERT_EQ(
        out.run(calibration.get(), list.get(), nullptr, countingWords({1, 4, 2, 5, 3, 6}, 2), 2),
        0);
    for (int channel = 1; channel <= 6; ++channel) {
        const int position = channel <= 3 ? 2 * (channel - 1) : 2 * (channel - 4) + 1;
        EXPECT_EQ(out.of(channel), (std::vector<double>{position + 1.0, position + 7.0}))
            << channel;
    }
}

TEST(Transposition, EmptyBlocksWriteNothing) {
    struct {
        int32_t listLength, frameCount;
    } const cases[] = {{2, 0}, {2, -3}, {0, 3}, {-2, 3}};
    Calibration calibration;
    for (const auto& c : cases) {
        auto list = makeList<ScanList>(c.listLength, {1, 2}, {3, 4});
        ChannelArrays out;
        EXPECT_EQ(out.run(calibration.get(), list.get(), nullptr, {}, c.frameCount), 0);
        for (int channel = 1; channel <= 4; ++channel) EXPECT_TRUE(out.of(channel).empty());
    }
}

TEST(Transposition, EntryThatIsNoChannelNumberIsSkipped) {
    // The extremes once overflowed when the channel index was formed from them.
    Calibration calibration;
    auto list = makeList<ScanList>(3, {0, 2, INT32_MIN}, {33, -4, INT32_MAX});
    ChannelArrays out;
    ASSERT_EQ(
        out.run(calibration.get(), list.get(), nullptr, countingWords({1, 1, 2, 2, 3, 3}, 2), 2),
        0);
    EXPECT_EQ(out.of(2), (std::vector<double>{3, 9}));
    for (int channel : {1, 32}) EXPECT_TRUE(out.of(channel).empty());
}

TEST(Transposition, ListLongerThanItsArraysIsRefused) {
    Calibration calibration;
    auto list = makeList<ScanList>(300, {1}, {1});
    ChannelArrays out;
    EXPECT_EQ(out.run(calibration.get(), list.get(), nullptr, {}, 1), InvalidArgumentError);
    EXPECT_TRUE(out.of(1).empty());
}

TEST(Transposition, ErrorTextIsNeverTouched) {
    Calibration calibration;
    auto list = makeList<ScanList>(1, {1}, {2});
    ChannelArrays out;
    char errorText[8] = "keep";
    ASSERT_EQ(
        out.run(calibration.get(), list.get(), nullptr, {word24(5, 1), word24(6, 2)}, 1, errorText),
        0);
    EXPECT_STREQ(errorText, "keep");
    EXPECT_EQ(
        out.run(calibration.get(), list.get(), nullptr, {word24(5, 1), word24(6, 2)}, 1, nullptr),
        0);
}

}  // namespace
