// The vector levels of the first library's block operations, held to the scalar walk bit for bit:
// every list length, random selections, lists with entries that are no channel, a mismatch at every
// position of a frame, ragged tails and outputs on 4-byte boundaries. Each level the machine runs
// is tested; the others are reported as skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "block_operations.h"
#include "kernel_support.h"

using namespace kernel_support;
using ostrel::VectorLevel;

namespace {

struct Block {
    std::vector<CalibrationSet> calibration{1};
    std::vector<GainPair> pairs = std::vector<GainPair>(32);
    std::vector<ScanList> list{1}, selection{1};
    std::vector<uint32_t> words;
    int32_t frames = 0;

    int32_t frameLength() const { return 2 * list[0].listLength; }
    int32_t& entry(int32_t j) { return (j & 1) ? list[0].listB[j / 2] : list[0].listA[j / 2]; }
    int32_t& selected(int32_t j) {
        return (j & 1) ? selection[0].listB[j / 2] : selection[0].listA[j / 2];
    }
};

enum class Entries {
    Any,           // channels at random, most of them at several positions of a frame
    SomeOdd,       // as Any, and now and then an entry that is no channel
    OncePerFrame,  // each channel at most once a frame; the positions past 32 are no channel
};

// A block of `frames` frames of a random list of `listLength` entries. Tags agree with the list
// unless a test changes them.
Block randomBlock(Random& random, int32_t listLength, int32_t frames, bool selectedOnly,
                  Entries entries) {
    Block b;
    for (int32_t c = 0; c < 32; ++c) {
        b.calibration[0].offset[c] = random.calibrationNumber();
        b.pairs[c] = {random.calibrationNumber(), random.calibrationNumber()};
    }
    b.calibration[0].gains = b.pairs.data();
    b.calibration[0].selectedOnly = selectedOnly ? 1 : 0;
    b.list[0].listLength = listLength;
    b.frames = frames;
    int32_t channels[32];
    for (int32_t c = 0; c < 32; ++c) channels[c] = c + 1;
    for (int32_t c = 31; c > 0; --c) std::swap(channels[c], channels[random.below(c + 1)]);
    for (int32_t j = 0; j < b.frameLength(); ++j) {
        const int32_t any = 1 + static_cast<int32_t>(random.below(32));
        switch (entries) {
            case Entries::Any:
                b.entry(j) = any;
                break;
            case Entries::SomeOdd:
                b.entry(j) = random.below(8) == 0 ? random.oddEntry(32) : any;
                break;
            case Entries::OncePerFrame:
                b.entry(j) = j < 32 ? channels[j] : random.oddEntry(32);
                break;
        }
        b.selected(j) = random.below(3) == 0 ? 0 : static_cast<int32_t>(random.next());
    }
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t j = 0; j < b.frameLength(); ++j)
            b.words.push_back(random.word24(static_cast<uint32_t>(b.entry(j) - 1) & 31));
    return b;
}

template <class Value>
struct TranslationRun {
    int32_t status;
    std::vector<unsigned char> values;
    std::string text;
};

// One translation at `level` into an output that starts 4 bytes past an 8-byte boundary and has
// a guard zone after the block.
template <class Value>
TranslationRun<Value> translate(VectorLevel level, const Block& b) {
    const size_t count = b.words.size();
    GuardedOutput out(count * sizeof(Value));
    ErrorText text;
    TranslationRun<Value> run;
    run.status = ostrel::translateResultsAt(
        level, b.calibration.data(), b.list.data(), b.selection.data(), b.words.data(),
        reinterpret_cast<Value*>(out.data()), b.frames, text.data());
    run.values = out.bytes();
    run.text = text.str();
    return run;
}

struct TranspositionRun {
    int32_t status;
    std::vector<std::vector<unsigned char>> channel;
};

// One transposition at `level` into 32 guarded arrays; the channels in `unwanted` get null.
TranspositionRun transpose(VectorLevel level, const Block& b, uint32_t unwanted) {
    std::vector<GuardedOutput> arrays;
    // Each array as large as its channel's share of the block, so the guard zone shows overruns.
    size_t listed[32] = {};
    for (int32_t j = 0; j < b.frameLength(); ++j) {
        const int32_t entry = (j & 1) ? b.list[0].listB[j / 2] : b.list[0].listA[j / 2];
        if (entry >= 1 && entry <= 32) listed[entry - 1] += static_cast<size_t>(b.frames);
    }
    for (int32_t c = 0; c < 32; ++c) arrays.emplace_back(listed[c] * sizeof(double));
    double* pointer[32];
    for (int32_t c = 0; c < 32; ++c)
        pointer[c] = (unwanted >> c & 1) ? nullptr : reinterpret_cast<double*>(arrays[c].data());
    TranspositionRun run;
    run.status = ostrel::transposeResultsAt(level, b.calibration.data(), b.list.data(),
                                            b.selection.data(), b.words.data(), pointer, b.frames);
    for (auto& a : arrays) run.channel.push_back(a.bytes());
    return run;
}

template <class Value>
void expectSameTranslation(VectorLevel level, const Block& b) {
    const auto wanted = translate<Value>(VectorLevel::Scalar, b);
    const auto got = translate<Value>(level, b);
    ASSERT_EQ(got.status, wanted.status);
    ASSERT_EQ(got.text, wanted.text);
    ASSERT_EQ(got.values, wanted.values);
}

// `unwantedBits`: a channel gets a null array where its bit and the next one's are both set.
void expectSameTransposition(VectorLevel level, const Block& b, uint32_t unwantedBits) {
    const uint32_t unwanted = unwantedBits & (unwantedBits >> 1);
    const auto wanted = transpose(VectorLevel::Scalar, b, unwanted);
    const auto got = transpose(level, b, unwanted);
    ASSERT_EQ(got.status, wanted.status);
    ASSERT_EQ(got.channel, wanted.channel);
}

class MainPathKernels : public testing::TestWithParam<VectorLevel> {
protected:
    void SetUp() override {
        if (!ostrel::machineRuns(GetParam())) GTEST_SKIP() << "this machine does not run the level";
    }
};

TEST_P(MainPathKernels, EveryListLengthMatchesTheScalarWalk) {
    Random random(1);
    for (int32_t listLength = 0; listLength <= 256; ++listLength) {
        SCOPED_TRACE(listLength);
        for (bool selectedOnly : {false, true}) {
            const int32_t frames = 1 + static_cast<int32_t>(random.below(5));
            const Block b = randomBlock(random, listLength, frames, selectedOnly,
                                        listLength % 3 == 0 ? Entries::SomeOdd : Entries::Any);
            expectSameTranslation<double>(GetParam(), b);
            expectSameTranslation<float>(GetParam(), b);
            expectSameTransposition(GetParam(), b, static_cast<uint32_t>(random.next()));
        }
    }
}

// The transposition's form for lists that deliver each channel at most once a frame: frame lengths
// to well past 32 positions, frame counts around multiples of four, channels unwanted at random.
TEST_P(MainPathKernels, ChannelsOnceAFrameMatchTheScalarWalk) {
    Random random(4);
    for (int32_t listLength = 1; listLength <= 40; ++listLength) {
        SCOPED_TRACE(listLength);
        for (int32_t frames : {1, 3, 4, 5, 8, 11, 600}) {
            const Block b = randomBlock(random, listLength, frames, random.below(2) != 0,
                                        Entries::OncePerFrame);
            expectSameTransposition(GetParam(), b, static_cast<uint32_t>(random.next()));
            expectSameTransposition(GetParam(), b, 0);
        }
    }
}

TEST_P(MainPathKernels, MismatchAtEveryFramePositionStopsThere) {
    Random random(2);
    for (int32_t listLength : {1, 2, 3, 4, 5, 7, 9, 13, 100, 256}) {
        for (bool selectedOnly : {false, true}) {
            Block b = randomBlock(random, listLength, 3, selectedOnly, Entries::Any);
            for (int32_t frame : {0, 2}) {
                for (int32_t j = 0; j < b.frameLength(); ++j) {
                    SCOPED_TRACE(testing::Message() << "list " << listLength << " frame " << frame
                                                    << " position " << j);
                    Block broken = b;
                    uint32_t& word = broken.words[static_cast<size_t>(frame * b.frameLength() + j)];
                    word ^= (1u + static_cast<uint32_t>(random.below(31))) << 27;
                    expectSameTranslation<double>(GetParam(), broken);
                    expectSameTranslation<float>(GetParam(), broken);
                }
            }
        }
    }
}

// Blocks of several chunks of the transposition.
TEST_P(MainPathKernels, LargeBlocksMatchTheScalarWalk) {
    Random random(3);
    for (int32_t listLength : {3, 32, 255}) {
        for (Entries entries : {Entries::SomeOdd, Entries::OncePerFrame}) {
            const Block b = randomBlock(random, listLength, 40000 / listLength + 7, true, entries);
            expectSameTranslation<double>(GetParam(), b);
            expectSameTranslation<float>(GetParam(), b);
            expectSameTransposition(GetParam(), b, 0xC0000003u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, MainPathKernels,
                         testing::Values(VectorLevel::Sse2, VectorLevel::Avx2),
                         [](const auto& info) { return std::string(levelName(info.param)); });

}  // namespace
