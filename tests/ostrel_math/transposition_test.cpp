// What the main family's transposition does alone: it checks no tag (the list names the channel),
// skips entries that are no channel number, and never touches the text buffer. What every
// family's transposition shares is in tests/shared/transposition_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "families.h"

using namespace testing_support;

namespace {

using MainTransposition = Transposition<MainFamily>;

TEST(Transposition, TagIsIgnoredTheListNamesTheChannel) {
    Calibration calibration;
    calibration.set(4, 3.0, 3.0, 1.0);        // channel 5
    calibration.set(6, 100.0, 100.0, 100.0);  // channel 7: must not be used
    auto list = MainFamily::frame({5, 5});
    MainTransposition out;
    ASSERT_EQ(out.run(calibration, list.get(), nullptr, {word24(7, 2), word24(7, -2)}, 1), 0);
    EXPECT_EQ(out.of(5), (std::vector<double>{5, -7}));
    EXPECT_TRUE(out.of(7).empty());
}

TEST(Transposition, EntryThatIsNoChannelNumberIsSkipped) {
    // The extremes once overflowed when the channel index was formed from them.
    Calibration calibration;
    auto list = MainFamily::frame({0, 33, 2, -4, INT32_MIN, INT32_MAX});
    MainTransposition out;
    ASSERT_EQ(out.run(calibration, list.get(), nullptr,
                      countingWords<MainFamily>({1, 1, 2, 2, 3, 3}, 2), 2),
              0);
    EXPECT_EQ(out.of(2), (std::vector<double>{3, 9}));
    for (int channel : {1, 32}) EXPECT_TRUE(out.of(channel).empty());
}

TEST(Transposition, ErrorTextIsNeverTouched) {
    Calibration calibration;
    auto list = MainFamily::frame({1, 2});
    MainTransposition out;
    const uint32_t words[2] = {word24(5, 1), word24(6, 2)};
    char errorText[8] = "keep";
    ASSERT_EQ(
        MainFamily::transpose(calibration, list.get(), nullptr, words, out.pointer, 1, errorText),
        0);
    EXPECT_STREQ(errorText, "keep");
    EXPECT_EQ(
        MainFamily::transpose(calibration, list.get(), nullptr, words, out.pointer, 1, nullptr), 0);
}

}  // namespace
