// The vector level of the Lyra family's block operations, held to the scalar walk bit for bit:
// random correction rows (ascending or not, short, full, empty, negative levels), correction on and
// off, every list length, selections, channels at one or several positions, null arrays, a mismatch
// at every position, frame counts around multiples of four. And the levels of every code.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kernel_support.h"
#include "ostrel_math_at_level.h"
#include "small_blocks.h"

using namespace kernel_support;
using ostrel::VectorLevel;

namespace {

// One random input for the kernels, kept apart from the outputs so that the same block can be run
// at two levels and the results compared. The records live on the heap behind a unique_ptr, so
// copying needs the constructor below, which clones them; a changed copy then leaves its source
// intact.
struct LyraBlock {
    using Records = caller_records::LyraBlockRecords;
    std::unique_ptr<Records> r = std::make_unique<Records>();
    std::vector<uint32_t> words;
    int32_t frames = 0;

    // Needed because declaring the copy constructor suppresses the implicit default one.
    LyraBlock() = default;
    LyraBlock(const LyraBlock& other)
        : r(std::make_unique<Records>(*other.r)), words(other.words), frames(other.frames) {}
    int32_t length() const { return r->list.listLength; }
};

// A row of breakpoints: ascending from a random start (possibly negative), of random length, now
// and then not ascending; coefficients around 1, now and then ±0, an infinity or a NaN (the
// divisor is then that coefficient exactly, or an interpolation from it).
void randomRow(Random& random, int32_t* breakpoint, double* coefficient, double codeScale) {
    // The level range shrinks as the scale grows: 1000 gives 8388, 65536 gives 127, and 1/256
    // gives 2147483392, just inside int32_t.
    const int32_t top = static_cast<int32_t>(8388607 / codeScale);
    const int32_t used = static_cast<int32_t>(random.below(11));
    // Summed in 64 bits: with the smallest code scales the levels reach the ends of the i32 range.
    int64_t level = -int64_t{top} + random.below(static_cast<uint32_t>(top) + 1);
    for (int32_t k = 0; k < 10; ++k) {
        // Steps are at least 1, so levels ascend before the cap; ten steps of up to top / 4 + 1
        // can pass INT32_MAX, and capped levels then repeat.
        level += 1 + int64_t{random.below(static_cast<uint32_t>(top) / 4 + 1)};
        const auto stored = static_cast<int32_t>(std::min<int64_t>(level, INT32_MAX));
        // Zero fills the unused tail, so a level that lands on 0 is stored as 1; otherwise the row
        // would hold a zero among its used entries.
        breakpoint[k] = k < used ? (stored == 0 ? 1 : stored) : 0;
        const double special[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
        // An ordinary draw lies within ±10, so this gives 0.5 ± 0.5: a draw of -4 becomes 0.3.
        // Infinite and huge draws pass through as well.
        coefficient[k] = random.below(12) == 0 ? special[random.below(5)]
                                               : 0.5 + random.calibrationNumber() / 20.0;
    }
    // Exchanging the ends breaks the ascending order. The bound on used also keeps used - 1 a
    // valid index when the row is empty.
    if (used > 2 && random.below(4) == 0) std::swap(breakpoint[0], breakpoint[used - 1]);
}

LyraBlock randomLyraBlock(Random& random, int32_t listLength, int32_t frames) {
    LyraBlock b;
    auto& c = b.r->calibration;
    const double scales[] = {1000.0, 1.0, 37.25, 1.0 / 256, 65536.0};
    c.codeScale = scales[random.below(5)];
    c.linearityOff = random.below(4) == 0 ? 1 : 0;
    c.selectedOnly = random.below(2) != 0 ? 1 : 0;
    // Filled before the channel loop, which hands the first 16 offsets on to setChannel.
    for (int32_t ch = 0; ch < 32; ++ch) c.offset[ch] = random.calibrationNumber();
    for (int32_t ch = 0; ch < 16; ++ch) {
        b.r->setChannel(ch, {random.calibrationNumber(), 0.0, c.offset[ch]});
        randomRow(random, b.r->linearity.breakpoint[ch], b.r->linearity.coefficient[ch],
                  c.codeScale);
    }
    b.r->list.listLength = listLength;
    const bool spread = random.below(2) != 0;  // each channel once a frame where it can be
    for (int32_t i = 0; i < listLength; ++i) {
        // Entries are channel numbers from 1. Spread, a list of 37 names channels 1 to 5 three
        // times and the others twice; drawn at random, a channel may repeat in a short list or be
        // missing from a long one.
        b.r->list.listA[i] = spread ? 1 + (i % 16) : 1 + static_cast<int32_t>(random.below(16));
        b.r->selection.listA[i] = random.below(3) == 0 ? 0 : 1;
    }
    b.frames = frames;
    // Frame by frame in list order: position i of frame f is word f * listLength + i, and its tag
    // is the channel number less one.
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t i = 0; i < listLength; ++i)
            b.words.push_back(random.word<caller_records::Word24Form>(
                static_cast<uint32_t>(b.r->list.listA[i] - 1)));
    return b;
}

// A level, or the export itself (which picks the fastest level, or the walk from the records for
// a small block).
struct Export {};

int32_t translateAt(VectorLevel level, const LyraBlock& b, double* values, char* text,
                    uint64_t streamFrom = ostrel::kStreamingBytes) {
    return ostrel::lyraTranslateResultsAt(level, &b.r->linearity, &b.r->calibration, &b.r->list,
                                          &b.r->selection, b.words.data(), values, b.frames, text,
                                          streamFrom);
}
int32_t translateAt(VectorLevel level, const LyraBlock& b, float* values, char* text) {
    return ostrel::lyraTranslateResultsAt(level, &b.r->linearity, &b.r->calibration, &b.r->list,
                                          &b.r->selection, b.words.data(), values, b.frames, text);
}
int32_t translateAt(Export, const LyraBlock& b, double* values, char* text) {
    return ostrelMath_LYRAtranslateResults(&b.r->linearity, &b.r->calibration, &b.r->list,
                                           &b.r->selection, b.words.data(), values, b.frames, text);
}
int32_t translateAt(Export, const LyraBlock& b, float* values, char* text) {
    return ostrelMath_LYRAtranslateResultsFloat(&b.r->linearity, &b.r->calibration, &b.r->list,
                                                &b.r->selection, b.words.data(), values, b.frames,
                                                text);
}
int32_t transposeAt(VectorLevel level, const LyraBlock& b, double* const* channels, char* text) {
    return ostrel::lyraTransposeResultsAt(level, &b.r->linearity, &b.r->calibration, &b.r->list,
                                          &b.r->selection, b.words.data(), channels, b.frames,
                                          text);
}
int32_t transposeAt(Export, const LyraBlock& b, double* const* channels, char* text) {
    return ostrelMath_LYRAtransposeResults(&b.r->linearity, &b.r->calibration, &b.r->list,
                                           &b.r->selection, b.words.data(), channels, b.frames,
                                           text);
}

template <class Value, class Level>
Run translate(Level level, const LyraBlock& b) {
    GuardedOutput out(b.words.size() * sizeof(Value));
    ErrorText text;
    const int32_t status = translateAt(level, b, reinterpret_cast<Value*>(out.data()), text.data());
    return {status, text.str(), {out.bytes()}};
}

template <class Level>
Run transpose(Level level, const LyraBlock& b, uint32_t unwanted) {
    std::vector<GuardedOutput> arrays;
    double* pointer[16];
    for (int32_t c = 0; c < 16; ++c) {
        size_t listed = 0;
        for (int32_t i = 0; i < b.length(); ++i) listed += b.r->list.listA[i] == c + 1;
        arrays.emplace_back(listed * static_cast<size_t>(b.frames) * sizeof(double));
    }
    for (int32_t c = 0; c < 16; ++c)
        pointer[c] = (unwanted >> c & 1) ? nullptr : reinterpret_cast<double*>(arrays[c].data());
    ErrorText text;
    Run run{transposeAt(level, b, pointer, text.data()), text.str(), {}};
    for (const auto& a : arrays) run.output.push_back(a.bytes());
    return run;
}

// Every channel's array starts `shift` elements after the previous channel's, in one area: they
// overlap (0: one array for all).
Run transposeOverlapping(VectorLevel level, const LyraBlock& b, size_t shift) {
    // Sized for the worst case, all words belonging to the last channel: with shift 2 and 37 * 13
    // words that is 30 + 481 = 511 doubles. Where arrays overlap, the final bytes depend on the
    // order of the writes.
    GuardedOutput area((15 * shift + b.words.size()) * sizeof(double));
    double* pointer[16];
    for (int32_t c = 0; c < 16; ++c)
        pointer[c] = reinterpret_cast<double*>(area.data()) + static_cast<size_t>(c) * shift;
    ErrorText text;
    const int32_t status = ostrel::lyraTransposeResultsAt(
        level, &b.r->linearity, &b.r->calibration, &b.r->list, &b.r->selection, b.words.data(),
        pointer, b.frames, text.data());
    return {status, text.str(), {area.bytes()}};
}

template <class Level>
void expectAllSame(Level level, const LyraBlock& b, uint32_t unwanted) {
    expectSame(translate<double>(level, b), translate<double>(VectorLevel::Scalar, b));
    expectSame(translate<float>(level, b), translate<float>(VectorLevel::Scalar, b));
    expectSame(transpose(level, b, unwanted), transpose(VectorLevel::Scalar, b, unwanted));
}

class LyraKernels : public testing::TestWithParam<VectorLevel> {
protected:
    void SetUp() override {
        if (!ostrel::machineRuns(GetParam())) GTEST_SKIP() << "this machine does not run the level";
    }
};

TEST_P(LyraKernels, RandomBlocksMatchTheScalarWalk) {
    Random random(5);
    for (int32_t listLength = 0; listLength <= 256; ++listLength) {
        SCOPED_TRACE(listLength);
        const int32_t frames[] = {1, 3, 4, 7, 9};
        const auto b = randomLyraBlock(random, listLength, frames[random.below(5)]);
        // The mask can null channels 2, 4, 6, 10, 12 and 14, in varying combinations.
        expectAllSame(GetParam(), b, static_cast<uint32_t>(random.next()) & 0x2A2Au);
    }
    // Longer runs with short lists and no null arrays; a frame count of 0 can be drawn.
    for (int32_t round = 0; round < 20; ++round) {
        const auto b = randomLyraBlock(random, 1 + static_cast<int32_t>(random.below(40)),
                                       static_cast<int32_t>(random.below(2000)));
        expectAllSame(GetParam(), b, 0);
    }
}

TEST_P(LyraKernels, MismatchAtEveryFramePositionStopsThere) {
    Random random(6);
    for (int32_t listLength : {1, 3, 4, 6, 17, 64}) {
        const auto b = randomLyraBlock(random, listLength, 9);
        // Of nine frames, 0 and 4 each begin a group of four, and 8 is the one left over.
        for (int32_t frame : {0, 4, 8}) {
            for (int32_t i = 0; i < listLength; ++i) {
                SCOPED_TRACE(testing::Message()
                             << "list " << listLength << " frame " << frame << " position " << i);
                auto broken = b;
                // Toggling one tag bit makes the word disagree with its list entry.
                broken.words[static_cast<size_t>(frame * listLength + i)] ^=
                    1u << caller_records::Word24Form::kTagShift;
                expectAllSame(GetParam(), broken, 0x0101u);
            }
        }
    }
}

TEST_P(LyraKernels, OverlappingArraysMatchTheScalarWalk) {
    Random random(10);
    for (int32_t listLength : {1, 16, 37}) {
        for (size_t shift : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "list " << listLength << " shift " << shift);
            auto b = randomLyraBlock(random, listLength, 13);
            expectSame(transposeOverlapping(GetParam(), b, shift),
                       transposeOverlapping(VectorLevel::Scalar, b, shift));
            // The last word but one: frame 11 for a list of 1, otherwise position listLength - 2
            // of frame 12, so most of the block precedes the mismatch.
            b.words[b.words.size() - 2] ^= 1u << caller_records::Word24Form::kTagShift;
            expectSame(transposeOverlapping(GetParam(), b, shift),
                       transposeOverlapping(VectorLevel::Scalar, b, shift));
        }
    }
}

// The f64 translation with non-temporal stores (streamFrom 0), its output at every 8-byte start
// within a cache line (those off a 16-byte boundary keep ordinary stores): frame rows of every
// kind, selections, a mismatch far into the block and one in a chunk's tail frames.
TEST_P(LyraKernels, StreamedTranslationsMatchTheScalarWalk) {
    Random random(14);
    for (size_t offset : {0, 8, 16, 24, 32, 40, 48, 56}) {
        for (int32_t listLength : {1, 7, 16, 24, 40}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " list " << listLength);
            auto b = randomLyraBlock(random, listLength, 2000 / listLength + 5);
            const auto run = [&](VectorLevel level) {
                GuardedOutput out(b.words.size() * sizeof(double), offset);
                ErrorText text;
                const int32_t status =
                    translateAt(level, b, reinterpret_cast<double*>(out.data()), text.data(), 0);
                return kernel_support::Run{status, text.str(), {out.bytes()}};
            };
            expectSame(run(GetParam()), run(VectorLevel::Scalar));
            b.words[b.words.size() / 2 + random.below(static_cast<uint32_t>(listLength))] ^=
                1u << caller_records::Word24Form::kTagShift;
            expectSame(run(GetParam()), run(VectorLevel::Scalar));
            b.words[b.words.size() - 1] ^= 1u << caller_records::Word24Form::kTagShift;
            expectSame(run(GetParam()), run(VectorLevel::Scalar));
        }
    }
}

// The exports at the sizes where they change from the walk from the records to the prepared
// block: the largest small block of each list length and the block one frame longer, with
// selections, null arrays, a mismatch in the last frame, and a codeScale that leaves some code
// without a level (the call refused before anything is written), each held to the scalar walk.
TEST(LyraSmallBlocks, ExportsMatchTheScalarWalkAroundTheLimit) {
    Random random(13);
    for (int32_t listLength : {1, 5, 16, 48, 96, 97}) {
        const auto smallFrames = static_cast<int32_t>(ostrel::kSmallLyraBlockWords / listLength);
        for (int32_t frames : {smallFrames, smallFrames + 1}) {
            if (frames == 0) continue;
            SCOPED_TRACE(testing::Message() << "list " << listLength << " frames " << frames);
            auto b = randomLyraBlock(random, listLength, frames);
            const auto unwanted = static_cast<uint32_t>(random.next()) & 0x2A2Au;
            expectAllSame(Export{}, b, unwanted);
            b.words[b.words.size() - 1 - random.below(static_cast<uint32_t>(listLength))] ^=
                1u << caller_records::Word24Form::kTagShift;
            expectAllSame(Export{}, b, unwanted);
            b.r->calibration.codeScale = 1e-3;
            b.r->calibration.linearityOff = 0;
            expectAllSame(Export{}, b, unwanted);
        }
    }
}

// The level of every 24-bit code, at every level, against code / codeScale truncated: each channel
// has the row {INT32_MIN, INT32_MAX} with coefficients 1 and 2, so that every level has a divisor
// of its own, and gain 1 with offset 0 make each value code / divisor(level), which tells the
// levels apart for every code but 0. The scales: ordinary ones, ones whose reciprocal is inexact
// (3, 7, 0.1, 1/3; with 1.1 and 49 the truncated product differs from the level for some 10^5
// codes, and 49 and 0.03 put many products near an integer but not on one), the smallest that gives
// every code a level and numbers just beside it and beside powers of two, negative ones, huge ones
// (a subnormal reciprocal for the largest) and the infinity.
class LyraLevels : public testing::TestWithParam<VectorLevel> {
protected:
    void SetUp() override {
        if (!ostrel::machineRuns(GetParam())) GTEST_SKIP() << "this machine does not run the level";
    }

    static constexpr int32_t kPositions = 16;
    caller_records::LyraBlockRecords r{};

    LyraLevels() {
        r.list.listLength = kPositions;
        for (int32_t c = 0; c < kPositions; ++c) {
            r.list.listA[c] = c + 1;
            r.setChannel(c, {1.0, 0.0, 0.0});
            const int32_t breakpoints[] = {INT32_MIN, INT32_MAX};
            const double coefficients[] = {1.0, 2.0};
            caller_records::setLinearityRow(r.linearity, c, breakpoints, coefficients, 2);
        }
    }

    // What the rule gives code `code`, through the division.
    double expectedValue(int32_t code) const {
        const auto level = static_cast<int32_t>(code / r.calibration.codeScale);
        const double p = static_cast<double>(level) - static_cast<double>(INT32_MIN);
        const double q = static_cast<double>(INT32_MAX) - static_cast<double>(INT32_MIN);
        return code / ((p * (2.0 - 1.0)) / q + 1.0);
    }

    // The codes first .. first + count − 1 (count a multiple of kPositions) through the
    // translation, each against its expected value; the first code that differs, if any.
    void expectCodes(int32_t first, int32_t count) {
        std::vector<uint32_t> words(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k)
            words[static_cast<size_t>(k)] = caller_records::wordOf<caller_records::Word24Form>(
                static_cast<uint32_t>(k % kPositions), first + k);
        std::vector<double> values(words.size());
        ErrorText text;
        ASSERT_EQ(ostrel::lyraTranslateResultsAt(GetParam(), &r.linearity, &r.calibration, &r.list,
                                                 nullptr, words.data(), values.data(),
                                                 count / kPositions, text.data()),
                  OSTREL_SUCCESS);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t code = first + k;
            const double wanted = expectedValue(code);
            if (std::memcmp(&values[static_cast<size_t>(k)], &wanted, sizeof wanted) != 0)
                FAIL() << "code " << code << ": " << values[static_cast<size_t>(k)] << ", wanted "
                       << wanted;
        }
    }
};

TEST_P(LyraLevels, EveryCodeHasTheLevelOfItsQuotient) {
    const double scales[] = {1000.0,
                             1.0,
                             3.0,
                             7.0,
                             0.1,
                             1.0 / 3,
                             0.01,
                             37.25,
                             1.1,
                             49.0,
                             0.03,
                             1.0 / 256,
                             std::nextafter(1.0 / 256, 1.0),
                             1.0 / 255,
                             2.0,
                             0.5,
                             65536.0,
                             8388608.0,
                             std::nextafter(1024.0, 0.0),
                             std::nextafter(1024.0, 2048.0),
                             std::nextafter(0.125, 0.0),
                             -1000.0,
                             -3.0,
                             -0.1,
                             1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity()};
    constexpr int32_t kChunk = 1 << 20;
    for (const double scale : scales) {
        SCOPED_TRACE(testing::Message() << "codeScale " << std::hexfloat << scale);
        r.calibration.codeScale = scale;
        for (int32_t first = -8388608; first < 8388608; first += kChunk) {
            expectCodes(first, kChunk);
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
}

// Scales whose reciprocal is huge, infinite or NaN: only code 0 has a level (0), or, for a zero or
// NaN scale (payloads and signs included), no code at all, code 0 neither (0 / 0, 0 / NaN).
TEST_P(LyraLevels, ScalesThatLeaveCodeZeroAloneOrNoCodeALevel) {
    const auto nan = [](uint64_t bits) { return std::bit_cast<double>(bits); };
    const struct {
        double codeScale;
        bool zeroHasALevel;
    } cases[] = {{1e-300, true},
                 {std::numeric_limits<double>::min(), true},
                 {std::numeric_limits<double>::denorm_min(), true},
                 {-1e-310, true},
                 {0.0, false},
                 {-0.0, false},
                 {nan(0x7FF8000000000000u), false},
                 {nan(0xFFF8000000000001u), false},
                 {nan(0x7FF0000000000ABCu), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "codeScale " << std::hexfloat << c.codeScale);
        r.calibration.codeScale = c.codeScale;
        std::vector<uint32_t> zeros(kPositions * 5);
        for (size_t k = 0; k < zeros.size(); ++k)
            zeros[k] = caller_records::wordOf<caller_records::Word24Form>(
                static_cast<uint32_t>(k % kPositions), 0);
        std::vector<double> values(zeros.size(), 5.0);
        ErrorText text;
        const auto run = [&] {
            return ostrel::lyraTranslateResultsAt(GetParam(), &r.linearity, &r.calibration, &r.list,
                                                  nullptr, zeros.data(), values.data(), 5,
                                                  text.data());
        };
        if (!c.zeroHasALevel) {
            EXPECT_EQ(run(), InvalidArgumentError);
            for (double v : values) EXPECT_EQ(v, 5.0);
            continue;
        }
        ASSERT_EQ(run(), OSTREL_SUCCESS);
        for (double v : values) EXPECT_EQ(v, 0.0);
        zeros.back() = caller_records::wordOf<caller_records::Word24Form>(kPositions - 1, 1);
        EXPECT_EQ(run(), InvalidArgumentError);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LyraLevels,
                         testing::Values(VectorLevel::Scalar, VectorLevel::Sse2, VectorLevel::Avx2,
                                         VectorLevel::Avx512),
                         [](const auto& info) { return std::string(levelName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Levels, LyraKernels,
                         testing::Values(VectorLevel::Sse2, VectorLevel::Avx2, VectorLevel::Avx512),
                         [](const auto& info) { return std::string(levelName(info.param)); });

}  // namespace
