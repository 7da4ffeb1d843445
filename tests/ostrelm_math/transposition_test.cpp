// What the range family's transposition does alone: each channel converts in its group's range,
// and a group range that is no range refuses the call, empty block or not. What every family's
// transposition shares is in tests/shared/transposition_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "families.h"

using namespace testing_support;

namespace {

using RangeTransposition = Transposition<RangeFamily>;

TEST(RangeTransposition, ChannelsConvertInTheirGroupsRange) {
    // Groups 0..3 in ranges 1, 0, 2, 0; each range's entry of channels 1, 2, 3 and 8 has its own
    // offset.
    RangeCalibration calibration(1.0, 1.0, 1000.0);
    calibration.set(1, 0, 2.0, 3.0, 10.0);  // channel 1, group 0
    calibration.set(0, 1, 2.0, 3.0, 20.0);  // channel 2, group 1
    calibration.set(2, 2, 2.0, 3.0, 30.0);  // channel 3, group 2
    calibration.set(0, 7, 2.0, 3.0, 40.0);  // channel 8, group 3
    auto list = makeRangeList(2, {1, 3}, {2, 8}, {1, 0, 2, 0});
    RangeTransposition out;
    const std::vector<uint32_t> words = {word18(1, 5), word18(2, -5), word18(3, 5), word18(8, -5)};
    ASSERT_EQ(out.run(calibration, list.get(), nullptr, words, 1), 0);
    EXPECT_EQ(out.of(1), (std::vector<double>{0}));
    EXPECT_EQ(out.of(2), (std::vector<double>{-35}));
    EXPECT_EQ(out.of(3), (std::vector<double>{-20}));
    EXPECT_EQ(out.of(8), (std::vector<double>{-55}));
}

TEST(RangeTransposition, GroupRangeThatIsNoRangeIsRefused) {
    struct {
        int32_t frameCount;
        std::array<int32_t, 4> groupRange;
    } const cases[] = {
        {1, {0, 3, 0, 0}},
        {0, {0, 0, -1, 0}},
    };
    RangeCalibration calibration;
    for (const auto& c : cases) {
        auto list = makeRangeList(2, {1, 2}, {3, 4}, c.groupRange);
        RangeTransposition out;
        EXPECT_EQ(out.run(calibration, list.get(), nullptr,
                          countingWords<RangeFamily>({1, 3, 2, 4}, 1), c.frameCount),
                  InvalidArgumentError)
            << c.frameCount;
        EXPECT_TRUE(out.nothingWritten());
        EXPECT_EQ(out.errorText, kUntouchedText);
    }
}

}  // namespace
