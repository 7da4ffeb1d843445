// Channel arrays of a transposition that overlap: channel 2's array one element after channel 1's,
// or one array for both. The values land as writing them in position order leaves them, in every
// library's transposition.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api.h"
#include "lyra_records.h"
#include "range_records.h"

using namespace testing_support;

namespace {

TEST(OverlappingOutputs, ValuesLandInPositionOrder) {
    // 65 frames of channels 1 and 2 (gain 1, offset 0): word k carries code k + 1.
    constexpr int kFrames = 65, kWords = 2 * kFrames;
    Calibration main;
    RangeCalibration range;
    LyraCalibration lyra;
    lyra.linearityOff(true);
    Linearity linearity;
    auto list = makeList<ScanList>(1, {1}, {2});
    auto lyraList = makeList<ScanList>(2, {1, 2});
    auto rangeList = makeRangeList(1, {1}, {2});
    std::vector<uint32_t> words24, words18;
    for (int k = 0; k < kWords; ++k) {
        words24.push_back(word24(1 + k % 2, k + 1));
        words18.push_back(word18(1 + k % 2, k + 1));
    }
    const std::function<int32_t(double* const*)> transpositions[] = {
        [&](double* const* c) {
            return api().ostrelMath_transposeResults(main.get(), list.get(), nullptr,
                                                     words24.data(), c, kFrames, nullptr);
        },
        [&](double* const* c) {
            return api().ostrelmMath_transposeResults(range.offsets.get(), range.gains.get(),
                                                      rangeList.get(), nullptr, words18.data(), c,
                                                      kFrames, nullptr);
        },
        [&](double* const* c) {
            return api().ostrelMath_LYRAtransposeResults(linearity.get(), lyra.get(),
                                                         lyraList.get(), nullptr, words24.data(), c,
                                                         kFrames, nullptr);
        },
    };
    for (size_t shift : {1, 0}) {
        // Position order: word k goes to its channel's next element, the later write winning.
        std::vector<double> wanted(kFrames + shift, -1.0);
        size_t next[2] = {0, shift};
        for (int k = 0; k < kWords; ++k) wanted[next[k % 2]++] = k + 1;
        for (size_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(testing::Message() << "transposition " << t << ", shift " << shift);
            std::vector<double> area(kFrames + shift, -1.0);
            double* channels[32] = {area.data(), area.data() + shift};
            ASSERT_EQ(transpositions[t](channels), 0);
            EXPECT_EQ(area, wanted);
        }
    }
}

}  // namespace
