// A block operation that meets a channel mismatch with a null errorText: the status still reports
// it, the values before the position stay, and nothing else is written.
#include <gtest/gtest.h>

#include <vector>

#include "api.h"
#include "records.h"

using namespace testing_support;

namespace {

TEST(MismatchWithoutText, StatusAloneReportsIt) {
    Calibration calibration;
    auto list = makeList<ScanList>(1, {1}, {2});
    const uint32_t words[2] = {word24(1, 5), word24(3, 5)};
    std::vector<double> exact(2, -1.0);
    std::vector<float> narrow(2, -1.0f);
    EXPECT_EQ(api().ostrelMath_translateResults(calibration.get(), list.get(), nullptr, words,
                                                exact.data(), 1, nullptr),
              ChannelMismatchError);
    EXPECT_EQ(api().ostrelMath_translateResultsFloat(calibration.get(), list.get(), nullptr, words,
                                                     narrow.data(), 1, nullptr),
              ChannelMismatchError);
    EXPECT_EQ(exact, (std::vector<double>{5, -1}));
    EXPECT_EQ(narrow, (std::vector<float>{5, -1}));
}

}  // namespace
