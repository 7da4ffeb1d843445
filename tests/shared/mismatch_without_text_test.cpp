// The block operations that check channels outside the shared translation suite, given a null
// errorText at a mismatch: the status alone reports it, and the values before it stay.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api.h"
#include "lyra_records.h"
#include "range_records.h"

using namespace testing_support;

namespace {

// Each export gets the same block of one frame and a null errorText, so writing a message without
// a null check would crash here. The first word must convert to 5, and the second must stop the
// call and leave its slot alone.
TEST(MismatchWithoutText, StatusAloneReportsIt) {
    // One frame of two positions, channels 1 and 2; the second word carries channel 3's tag.
    LyraCalibration lyra;
    Linearity linearity;
    RangeCalibration ranges;
    // This list has one entry per word, while the range list below covers its two words with a
    // single entry, channel 1 from list A and channel 2 from list B.
    auto list = makeList<ScanList>(2, {1, 2}, {1, 2});
    auto rangeList = makeRangeList(1, {1}, {2});
    // Both words carry code 5, so a mismatched word that was converted anyway would show as 5
    // where -1 is expected.
    const uint32_t words24[2] = {word24(1, 5), word24(3, 5)};
    const uint32_t words18[2] = {word18(1, 5), word18(3, 5)};

    struct Case {
        const char* name;
        // Takes all three kinds of destination so that one loop can drive every export; each
        // lambda passes on only the one its export writes.
        std::function<int32_t(double*, float*, double* const*)> call;
        // These pick the buffer to check: transposes selects channel1, otherwise narrow selects
        // f32, and with both false it is f64.
        bool transposes, narrow;
    } const cases[] = {
        {"LYRAtranslateResults",
         [&](double* v, float*, double* const*) {
             return api().ostrelMath_LYRAtranslateResults(linearity.get(), lyra.get(), list.get(),
                                                          nullptr, words24, v, 1, nullptr);
         },
         false, false},
        {"LYRAtranslateResultsFloat",
         [&](double*, float* v, double* const*) {
             return api().ostrelMath_LYRAtranslateResultsFloat(
                 linearity.get(), lyra.get(), list.get(), nullptr, words24, v, 1, nullptr);
         },
         false, true},
        {"LYRAtransposeResults",
         [&](double*, float*, double* const* channels) {
             return api().ostrelMath_LYRAtransposeResults(linearity.get(), lyra.get(), list.get(),
                                                          nullptr, words24, channels, 1, nullptr);
         },
         true, false},
        {"ostrelmMath_transposeResults",
         [&](double*, float*, double* const* channels) {
             return api().ostrelmMath_transposeResults(ranges.offsets.get(), ranges.gains.get(),
                                                       rangeList.get(), nullptr, words18, channels,
                                                       1, nullptr);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Buffers are refilled with -1 for each case, so no result carries over from the export
        // before.
        std::vector<double> f64(2, -1.0);
        std::vector<float> f32(2, -1.0f);
        std::vector<double> channel1(2, -1.0);
        // Only channel 1 has a destination. Its second element lies past the single frame and must
        // stay -1.
        std::vector<double*> channels(32, nullptr);
        channels[0] = channel1.data();
        EXPECT_EQ(c.call(f64.data(), f32.data(), channels.data()), ChannelMismatchError);
        if (c.transposes)
            EXPECT_EQ(channel1, (std::vector<double>{5, -1}));
        else if (c.narrow)
            EXPECT_EQ(f32, (std::vector<float>{5, -1}));
        else
            EXPECT_EQ(f64, (std::vector<double>{5, -1}));
    }
}

}  // namespace
