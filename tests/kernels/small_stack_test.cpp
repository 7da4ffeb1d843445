// Every block operation at every instruction-set level the machine runs, on a thread with only a
// little more than the libraries' 16 KiB of stack left: the longest lists (512, 2048 and 256
// positions a frame) and lists of 32 positions (whose transpositions go through frame groups), a
// selection, every channel wanted, blocks of several chunks ending in a mismatch, the outputs
// written through the caches and with non-temporal stores. A call that uses more stack ends the
// process.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel_support.h"
#include "little_stack.h"
#include "ostrel_math_at_level.h"
#include "ostrelm_math_at_level.h"

using namespace kernel_support;
using ostrel::VectorLevel;

namespace {

using caller_records::ChannelNumbers;
using caller_records::Word18Form;
using caller_records::Word24Form;

// Stack for runLevel's own frame and for filling its status vector, added to the library's bound
// so that the harness does not use up the library's share.
constexpr size_t kHarness = 2 * 1024;
// Gives 40 * 512 = 20480 main words, 40 * 256 = 10240 Lyra words and 40 * 2048 = 81920 range
// words.
constexpr int32_t kFrames = 40;

// Inputs and outputs shared by all the calls of one run. The gain pointers and the channel array
// point into the object itself, so a copied or moved Records would still point at its source.
struct Records {
    CalibrationSet calibration{};
    GainPair pairs[32];
    ScanList list{}, selection{}, lyraList{}, shortList{};
    RangeOffsetTable offsets{};
    RangeGainTable gains{};
    RangeScanList rangeList{}, rangeSelection{}, shortRangeList{};
    LyraCalibrationSet lyra{};
    double lyraGains[16];
    LinearityTable linearity{};
    std::vector<uint32_t> mainWords, rangeWords, lyraWords, shortMainWords, shortRangeWords;
    // One buffer for the f64 values, the f32 values and the channel arrays. Each call overwrites
    // the last one's output, because the test looks only at statuses.
    std::vector<double> out;
    double* channel[32];
    char text[64];

    Records() {
        Random random(9);
        for (int32_t c = 0; c < 32; ++c) {
            const double positiveGain = random.calibrationNumber();
            const double negativeGain = random.calibrationNumber();
            // The gains are drawn into locals first because the three ranges below reuse the same
            // pair, with offset 0.
            const ChannelNumbers n{positiveGain, negativeGain, random.calibrationNumber()};
            caller_records::setMainChannel(calibration, pairs, c, n);
            lyra.offset[c] = n.offset;
            for (int32_t r = 0; r < 3; ++r)
                caller_records::setRangeChannel(offsets, gains, r, c,
                                                {positiveGain, negativeGain, 0.0});
        }
        // Must follow the loop above, which sets the offsets that are passed back in here.
        for (int32_t c = 0; c < 16; ++c) {
            caller_records::setLyraChannel(lyra, lyraGains, c,
                                           {random.calibrationNumber(), 0.0, lyra.offset[c]});
            for (int32_t k = 0; k < 5; ++k) {
                // Breakpoints -4000, -2000, 0, 2000 and 4000 with coefficients 1.0 to 1.4. A
                // codeScale of 1000 gives the 24-bit codes levels up to about 8389 either way, so
                // they can fall between the breakpoints or outside them.
                linearity.breakpoint[c][k] = -4000 + 2000 * k;
                linearity.coefficient[c][k] = 1.0 + 0.1 * k;
            }
        }
        calibration.gains = pairs;
        calibration.selectedOnly = offsets.selectedOnly = lyra.selectedOnly = 1;
        lyra.gains = lyraGains;
        lyra.codeScale = 1000;
        // Main and range frames take both lists, so 256 entries make 512 positions and 1024 make
        // 2048. A Lyra frame is list A alone, 256 positions.
        list.listLength = 256;
        rangeList.listLength = 1024;
        lyraList.listLength = 256;
        // 32 positions a frame, each channel once: the same words as frames of the long lists.
        shortList.listLength = shortRangeList.listLength = 16;
        for (int32_t i = 0; i < 1024; ++i) {
            if (i < 256) {
                list.listA[i] = 1 + i % 32, list.listB[i] = 32 - i % 32;
                // Leaves out indices 3, 10, 17 and so on, in both lists.
                selection.listA[i] = selection.listB[i] = i % 7 != 3;
                // Stays within 1 to 16: a matching tag of channel 17 or above would refuse the
                // call with InvalidArgumentError before the planned mismatch is met.
                lyraList.listA[i] = 1 + i % 16;
            }
            rangeList.listA[i] = 1 + i % 32, rangeList.listB[i] = 1 + (i + 5) % 32;
            rangeSelection.listA[i] = rangeSelection.listB[i] = i % 7 != 3;
        }
        for (int32_t i = 0; i < 16; ++i) {
            shortList.listA[i] = shortRangeList.listA[i] = 1 + i;
            shortList.listB[i] = shortRangeList.listB[i] = 17 + i;
        }
        for (int32_t f = 0; f < kFrames; ++f) {
            // One pass makes a frame of all three long blocks; the shorter frames stop at their
            // own length, which keeps each block's frames contiguous.
            for (int32_t j = 0; j < 2048; ++j) {
                const auto entry = [&](const auto& l) {
                    return caller_records::pairedPosition(l, j);
                };
                if (j < 512)
                    mainWords.push_back(
                        random.word<Word24Form>(static_cast<uint32_t>(entry(list) - 1)));
                if (j < 256)
                    lyraWords.push_back(
                        random.word<Word24Form>(static_cast<uint32_t>(lyraList.listA[j] - 1)));
                rangeWords.push_back(
                    random.word<Word18Form>(static_cast<uint32_t>(entry(rangeList) - 1)));
            }
        }
        // The same 81920 words as the range block, here as 2560 frames of 32, which is the kFrames
        // * 64 passed by runLevel.
        for (size_t slot = 0; slot < rangeWords.size(); ++slot) {
            const int32_t j = static_cast<int32_t>(slot % 32);
            // Channel number less one, with even positions from list A and odd ones from list B:
            // position 5 gives 16 + 2 = 18, and listB[2] is channel 19.
            const auto tag = static_cast<uint32_t>(j % 2 ? 16 + j / 2 : j / 2);
            shortMainWords.push_back(random.word<Word24Form>(tag));
            shortRangeWords.push_back(random.word<Word18Form>(tag));
        }
        // A word of the last frame with another channel's tag.
        mainWords[mainWords.size() - 101] ^= 1u << Word24Form::kTagShift;
        shortRangeWords[shortRangeWords.size() - 100] ^= 1u << Word18Form::kTagShift;
        // The changed words all stand at selected positions. This one is position 1948 of its
        // frame, index 974, and 974 % 7 is 1. In mainWords the 100th word from the end would be
        // index 206, which the selection leaves out, hence 101 there.
        rangeWords[rangeWords.size() - 100] ^= 1u << Word18Form::kTagShift;
        lyraWords[lyraWords.size() - 100] ^= 1u << Word24Form::kTagShift;
        out.resize(rangeWords.size());
        // Slices of 81920 / 32 = 2560 doubles, taken after the resize because it may move the
        // storage. The short lists fill them exactly with one value a frame for 2560 frames, and
        // so does the long range list with 64 values a frame for 40.
        for (int32_t c = 0; c < 32; ++c)
            channel[c] = out.data() + static_cast<size_t>(c) * rangeWords.size() / 32;
    }
};

struct Job {
    VectorLevel level;
    // Output size from which non-temporal stores are used; 0 selects them for any block. The Lyra
    // calls do not take it.
    uint64_t streamFrom;
    Records* r;
    std::vector<int32_t> statuses;
};

// Runs on the small stack, so it gets its data through the context pointer and keeps nothing large
// of its own.
void runLevel(void* context) {
    auto* job = static_cast<Job*>(context);
    Records& r = *job->r;
    const VectorLevel level = job->level;
    const uint64_t streamFrom = job->streamFrom;
    auto* floats = reinterpret_cast<float*>(r.out.data());
    // A braced list is evaluated left to right, so the calls run in the order written, and the
    // expected statuses in the test must keep that order.
    const int32_t statuses[] = {
        ostrel::translateResultsAt(level, &r.calibration, &r.list, &r.selection, r.mainWords.data(),
                                   r.out.data(), kFrames, r.text, streamFrom),
        ostrel::translateResultsAt(level, &r.calibration, &r.list, &r.selection, r.mainWords.data(),
                                   floats, kFrames, r.text, streamFrom),
        ostrel::transposeResultsAt(level, &r.calibration, &r.list, &r.selection, r.mainWords.data(),
                                   r.channel, kFrames, streamFrom),
        ostrel::transposeResultsAt(level, &r.calibration, &r.shortList, &r.selection,
                                   r.shortMainWords.data(), r.channel, kFrames * 64, streamFrom),
        ostrel::lyraTranslateResultsAt(level, &r.linearity, &r.lyra, &r.lyraList, &r.selection,
                                       r.lyraWords.data(), r.out.data(), kFrames, r.text),
        ostrel::lyraTranslateResultsAt(level, &r.linearity, &r.lyra, &r.lyraList, &r.selection,
                                       r.lyraWords.data(), floats, kFrames, r.text),
        ostrel::lyraTransposeResultsAt(level, &r.linearity, &r.lyra, &r.lyraList, &r.selection,
                                       r.lyraWords.data(), r.channel, kFrames, r.text),
        ostrel::rangeTranslateResultsAt(level, &r.offsets, &r.gains, &r.rangeList,
                                        &r.rangeSelection, r.rangeWords.data(), r.out.data(),
                                        kFrames, r.text, streamFrom),
        ostrel::rangeTranslateResultsAt(level, &r.offsets, &r.gains, &r.rangeList,
                                        &r.rangeSelection, r.rangeWords.data(), floats, kFrames,
                                        r.text, streamFrom),
        ostrel::rangeTransposeResultsAt(level, &r.offsets, &r.gains, &r.rangeList,
                                        &r.rangeSelection, r.rangeWords.data(), r.channel, kFrames,
                                        r.text, streamFrom),
        ostrel::rangeTransposeResultsAt(level, &r.offsets, &r.gains, &r.shortRangeList,
                                        &r.rangeSelection, r.shortRangeWords.data(), r.channel,
                                        kFrames * 64, r.text, streamFrom),
    };
    job->statuses.assign(std::begin(statuses), std::end(statuses));
}

class SmallStackLevels : public testing::TestWithParam<VectorLevel> {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running instructions the machine lacks.
        if (!ostrel::machineRuns(GetParam())) GTEST_SKIP() << "this machine does not run the level";
#ifdef OSTREL_UNDER_ASAN
        GTEST_SKIP() << "AddressSanitizer's frames are larger than the library's";
#endif
    }
};

TEST_P(SmallStackLevels, EveryBlockOperationFitsTheBound) {
    // On the heap, and reused for both store modes, since the inputs stay the same between runs.
    auto records = std::make_unique<Records>();
    for (uint64_t streamFrom : {ostrel::kStreamingBytes, uint64_t{0}}) {
        SCOPED_TRACE(streamFrom);
        Job job{GetParam(), streamFrom, records.get(), {}};
        testing_support::LittleStack::run(testing_support::kLibraryStackBound + kHarness, runLevel,
                                          &job);
        // The main transposition does not compare tags; every other operation meets the mismatch.
        const int32_t m = ChannelMismatchError;
        // The two zeros are the main transpositions, third and fourth in runLevel.
        EXPECT_EQ(job.statuses, (std::vector<int32_t>{m, m, 0, 0, m, m, m, m, m, m, m}));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SmallStackLevels,
                         testing::Values(VectorLevel::Scalar, VectorLevel::Sse2, VectorLevel::Avx2,
                                         VectorLevel::Avx512),
                         [](const auto& info) { return std::string(levelName(info.param)); });

}  // namespace
