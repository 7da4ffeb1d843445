// The Lyra family's block operations: one-list frames, selection, channel check, the Lyra family
// conversion per word, interleaved (f64, f32) and per-channel output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api.h"
#include "block_outputs.h"
#include "lyra_records.h"
#include "text.h"

using namespace testing_support;

namespace {

// The records of one call. Channel n converts code 0 to -n, so a value shows which channel's
// calibration made it; the correction is on with identity rows unless a test changes them.
struct Records {
    LyraCalibration calibration;
    Linearity linearity;
    std::unique_ptr<ScanList> list;
    std::unique_ptr<ScanList> selection;

    explicit Records(int32_t listLength, std::initializer_list<int32_t> listA) {
        for (int c = 0; c < 16; ++c) calibration.set(c, 1.0, c + 1);
        // listB holds channels whose tags the words never carry: reading it would show.
        list = makeList<ScanList>(listLength, listA, {9, 9, 9, 9});
    }
    Records& select(std::initializer_list<int32_t> listA, std::initializer_list<int32_t> listB) {
        calibration.selectedOnly(true);
        selection = makeList<ScanList>(99, listA, listB);  // its listLength is not read
        return *this;
    }
};

// A translation call of either precision, with the output and text buffer it fills.
template <class Value>
struct Translation : TranslationOutput<Value> {
    using TranslationOutput<Value>::TranslationOutput;
    int32_t run(Records& r, const std::vector<uint32_t>& words, int32_t frames) {
        if constexpr (std::is_same_v<Value, double>)
            return api().ostrelMath_LYRAtranslateResults(
                r.linearity.get(), r.calibration.get(), r.list.get(), r.selection.get(),
                words.data(), this->values.data(), frames, this->errorText);
        else
            return api().ostrelMath_LYRAtranslateResultsFloat(
                r.linearity.get(), r.calibration.get(), r.list.get(), r.selection.get(),
                words.data(), this->values.data(), frames, this->errorText);
    }
};

// A transposition call with the 16 channel arrays it fills.
struct ChannelArrays : ChannelOutputs<16> {
    int32_t run(Records& r, const std::vector<uint32_t>& words, int32_t frames) {
        return api().ostrelMath_LYRAtransposeResults(r.linearity.get(), r.calibration.get(),
                                                     r.list.get(), r.selection.get(), words.data(),
                                                     pointer, frames, errorText);
    }
};

// Words for `frames` frames of the given channel sequence, all with code `code`.
std::vector<uint32_t> frameWords(std::initializer_list<int> frame, int frames, int32_t code = 0) {
    std::vector<uint32_t> words;
    for (int f = 0; f < frames; ++f)
        for (int channel : frame) words.push_back(word24(channel, code));
    return words;
}

template <class Value>
class LyraTranslationTest : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(LyraTranslationTest, Precisions);

TYPED_TEST(LyraTranslationTest, FrameIsListAAlone) {
    Records r(3, {1, 2, 16});
    Translation<TypeParam> t(6);
    ASSERT_EQ(t.run(r, frameWords({1, 2, 16}, 2), 2), 0);
    EXPECT_EQ(t.values, (std::vector<TypeParam>{-1, -2, -16, -1, -2, -16}));
    EXPECT_EQ(t.errorText, kUntouchedText);
}

TYPED_TEST(LyraTranslationTest, EachWordGoesThroughTheLinearityCorrection) {
    Records r(2, {4, 4});
    r.calibration.set(3, 1.0, 0.0);
    r.linearity.row(3, {100, 200, 300}, {1.0, 1.1, 1.2});
    Translation<TypeParam> t(2);
    const std::vector<uint32_t> words = {word24(4, 150000), word24(4, 199999)};
    ASSERT_EQ(t.run(r, words, 1), 0);
    // The f32 export rounds the f64 value once.
    EXPECT_EQ(t.values[0], static_cast<TypeParam>(142857.14285714284));
    EXPECT_EQ(t.values[1], static_cast<TypeParam>(181982.71155595992));
}

TYPED_TEST(LyraTranslationTest, SelectionLeavesPositionsOutWithSkipValue) {
    // Position 0 is left out: its word carries a wrong tag, which must not be noticed. The
    // selection's listB would select it; it is not read.
    Records r(3, {1, 2, 3});
    r.select({0, 1, 1}, {1, 0, 0});
    const std::vector<uint32_t> words = {word24(7, 0), word24(2, 0), word24(3, 0)};
    Translation<TypeParam> t(3);
    ASSERT_EQ(t.run(r, words, 1), 0);
    EXPECT_EQ(bitsOf(t.values[0]), bitsOf(static_cast<TypeParam>(1e32)));
    EXPECT_EQ(t.values[1], -2);
    EXPECT_EQ(t.values[2], -3);
}

TYPED_TEST(LyraTranslationTest, UnusedBitsPlayNoPart) {
    Records r(2, {5, 5});
    r.calibration.set(4, 0.5, 0.0);
    const std::vector<uint32_t> words = {word24(5, 6) | 0x07000000u, word24(5, -6) | 0x05000000u};
    Translation<TypeParam> t(2);
    ASSERT_EQ(t.run(r, words, 1), 0);
    EXPECT_EQ(t.values, (std::vector<TypeParam>{3, -3}));
}

TYPED_TEST(LyraTranslationTest, MismatchStopsAtOnceWithTheMessage) {
    // Position 1 of frame 1 (element 3) carries channel 7's tag where the list expects channel 5.
    Records r(2, {1, 5});
    std::vector<uint32_t> words = frameWords({1, 5}, 3);
    words[3] = word24(7, 0);
    Translation<TypeParam> t(6);
    EXPECT_EQ(t.run(r, words, 3), ChannelMismatchError);
    EXPECT_EQ(t.errorText, mismatchMessage(5, 7));
    EXPECT_EQ(std::vector<TypeParam>(t.values.begin(), t.values.begin() + 3),
              (std::vector<TypeParam>{-1, -5, -1}));
    EXPECT_TRUE(t.untouchedFrom(3));
}

TEST(LyraTranslationPrecision, FloatRoundsOnlyTheResult) {
    // 3 × 0.1 − 0.3 is 2^-54 in double; narrowing gain and offset first would give −2^-27.
    Records r(1, {1});
    r.calibration.set(0, 0.1, 0.3).linearityOff(true);
    const uint32_t words[1] = {word24(1, 3)};
    double f64[1];
    float f32[1];
    char errorText[64];
    ASSERT_EQ(
        api().ostrelMath_LYRAtranslateResults(r.linearity.get(), r.calibration.get(), r.list.get(),
                                              nullptr, words, f64, 1, errorText),
        0);
    ASSERT_EQ(
        api().ostrelMath_LYRAtranslateResultsFloat(r.linearity.get(), r.calibration.get(),
                                                   r.list.get(), nullptr, words, f32, 1, errorText),
        0);
    EXPECT_EQ(bitsOf(f64[0]), bitsOf(0x1p-54));
    EXPECT_EQ(bitsOf(f32[0]), bitsOf(0x1p-54f));
}

TEST(LyraTranslationPrecision, SkipValueBitPatterns) {
    Records r(1, {1});
    r.select({0}, {0});
    const uint32_t words[1] = {0xFFFFFFFF};
    double f64[1];
    float f32[1];
    char errorText[64];
    ASSERT_EQ(
        api().ostrelMath_LYRAtranslateResults(r.linearity.get(), r.calibration.get(), r.list.get(),
                                              r.selection.get(), words, f64, 1, errorText),
        0);
    ASSERT_EQ(api().ostrelMath_LYRAtranslateResultsFloat(r.linearity.get(), r.calibration.get(),
                                                         r.list.get(), r.selection.get(), words,
                                                         f32, 1, errorText),
              0);
    EXPECT_EQ(bitsOf(f64[0]), 0x4693B8B5B5056E17u);
    EXPECT_EQ(bitsOf(f32[0]), 0x749DC5AEu);
}

TEST(LyraTransposition, ChannelListedTwiceGetsTwoValuesPerFrame) {
    Records r(3, {3, 5, 3});
    std::vector<uint32_t> words;
    int32_t code = 1;  // gain 1: the value minus the offset shows the word it came from
    for (int f = 0; f < 4; ++f)
        for (int channel : {3, 5, 3}) words.push_back(word24(channel, code++));
    ChannelArrays out;
    ASSERT_EQ(out.run(r, words, 4), 0);
    EXPECT_EQ(out.of(3), (std::vector<double>{-2, 0, 1, 3, 4, 6, 7, 9}));
    EXPECT_EQ(out.of(5), (std::vector<double>{-3, 0, 3, 6}));
    EXPECT_TRUE(out.of(1).empty()) << "an unlisted channel receives nothing";
    EXPECT_TRUE(out.pointersUnchanged());
    EXPECT_EQ(out.errorText, kUntouchedText);
}

TEST(LyraTransposition, EachWordGoesThroughTheLinearityCorrection) {
    Records r(1, {4});
    r.calibration.set(3, 1.0, 0.0);
    r.linearity.row(3, {100, 200, 300}, {1.0, 1.1, 1.2});
    ChannelArrays out;
    ASSERT_EQ(out.run(r, {word24(4, 150000), word24(4, 350000)}, 2), 0);
    EXPECT_EQ(out.of(4), (std::vector<double>{142857.14285714284, 291666.6666666667}));
}

TEST(LyraTransposition, SelectionSkipsWithoutGapsOrChecks) {
    Records r(3, {1, 1, 2});
    r.select({1, 0, 1}, {0, 1, 0});
    std::vector<uint32_t> words = frameWords({1, 1, 2}, 2, 10);
    words[1] = word24(9, 0);  // left out: its wrong tag is not noticed
    ChannelArrays out;
    ASSERT_EQ(out.run(r, words, 2), 0);
    EXPECT_EQ(out.of(1), (std::vector<double>{9, 9}));
    EXPECT_EQ(out.of(2), (std::vector<double>{8, 8}));
}

TEST(LyraTransposition, NullChannelIsSkippedButStillChecked) {
    Records r(2, {2, 6});
    ChannelArrays out;
    out.pointer[1] = nullptr;  // channel 2
    ASSERT_EQ(out.run(r, frameWords({2, 6}, 3), 3), 0);
    EXPECT_EQ(out.of(6), (std::vector<double>{-6, -6, -6}));
    EXPECT_TRUE(out.of(2).empty());

    ChannelArrays failing;
    failing.pointer[1] = nullptr;
    std::vector<uint32_t> words = frameWords({2, 6}, 3);
    words[2] = word24(3, 0);  // frame 1, channel 2's position
    EXPECT_EQ(failing.run(r, words, 3), ChannelMismatchError);
    EXPECT_EQ(failing.errorText, mismatchMessage(2, 3));
    EXPECT_EQ(failing.of(6), (std::vector<double>{-6})) << "frame 0's value stays";
}

TEST(LyraTransposition, MismatchStopsAtOnceWithTheMessage) {
    Records r(2, {1, 5});
    std::vector<uint32_t> words = frameWords({1, 5}, 3);
    words[3] = word24(7, 0);
    ChannelArrays out;
    EXPECT_EQ(out.run(r, words, 3), ChannelMismatchError);
    EXPECT_EQ(out.errorText, mismatchMessage(5, 7));
    EXPECT_EQ(out.of(1), (std::vector<double>{-1, -1}));
    EXPECT_EQ(out.of(5), (std::vector<double>{-5}));
}

// What every export of the Lyra family's block path does with one block: status, text, and whether
// any output was written.
struct Outcome {
    int32_t status;
    std::string errorText;
    bool wroteNothing;
};

std::vector<Outcome> runEveryExport(Records& r, const std::vector<uint32_t>& words,
                                    int32_t frames) {
    Translation<double> f64(32);
    Translation<float> f32(32);
    ChannelArrays channels;
    std::vector<Outcome> outcomes;
    outcomes.push_back({f64.run(r, words, frames), f64.errorText, f64.untouchedFrom(0)});
    outcomes.push_back({f32.run(r, words, frames), f32.errorText, f32.untouchedFrom(0)});
    outcomes.push_back(
        {channels.run(r, words, frames), channels.errorText, channels.nothingWritten()});
    return outcomes;
}

TEST(LyraBlocks, EmptyBlocksWriteNothing) {
    struct {
        int32_t listLength, frameCount;
    } const cases[] = {{0, 3}, {2, 0}, {2, -1}, {-1, 2}, {INT32_MIN, INT32_MIN}};
    for (const auto& c : cases) {
        Records r(c.listLength, {1, 2});
        // The words are never read: an empty block shows it.
        for (const Outcome& o : runEveryExport(r, {}, c.frameCount)) {
            EXPECT_EQ(o.status, 0) << c.listLength << " " << c.frameCount;
            EXPECT_EQ(o.errorText, kUntouchedText);
            EXPECT_TRUE(o.wroteNothing);
        }
    }
}

TEST(LyraBlocks, EntriesThatAreNoLyraChannelFailTheCheck) {
    // A wrong tag is a mismatch whatever the entry, 17..32 included.
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{0, 1}, {17, 1}, {32, 31}, {33, 32}, {-1, 1}};
    for (const auto& c : cases) {
        Records r(1, {c.entry});
        for (const Outcome& o : runEveryExport(r, {word24(c.tagChannel, 0)}, 1)) {
            EXPECT_EQ(o.status, ChannelMismatchError) << c.entry;
            EXPECT_EQ(o.errorText, mismatchMessage(c.entry, c.tagChannel));
            EXPECT_TRUE(o.wroteNothing);
        }
    }
}

// Outside the limits: the whole call returns InvalidArgumentError before writing anything.
TEST(LyraBlocks, ListLongerThanItsArrayIsRefused) {
    Records r(257, {1});
    for (const Outcome& o : runEveryExport(r, {}, 1)) {
        EXPECT_EQ(o.status, InvalidArgumentError);
        EXPECT_EQ(o.errorText, kUntouchedText);
        EXPECT_TRUE(o.wroteNothing);
    }
}

TEST(LyraBlocks, ConversionsLyraCannotDefineRefuseTheCall) {
    // Channel 17 with its own tag passes the check but is no Lyra channel; codeScale 1e-6 gives
    // code 3000 a level of 3e9. Either, met before any mismatch, refuses the whole call.
    struct {
        std::initializer_list<int> frame;
        double codeScale;
        int32_t code;
        const char* what;
    } const cases[] = {
        {{1, 17}, 1000.0, 0, "channel 17 with a matching tag"},
        {{1, 2, 3}, 1e-6, 3000, "a code without a level"},
        {{1, 2, 3}, 0.0, 0, "codeScale 0"},
    };
    for (const auto& c : cases) {
        Records r(static_cast<int32_t>(c.frame.size()), c.frame);
        r.calibration.codeScale(c.codeScale);
        for (const Outcome& o : runEveryExport(r, frameWords(c.frame, 2, c.code), 2)) {
            EXPECT_EQ(o.status, InvalidArgumentError) << c.what;
            EXPECT_EQ(o.errorText, kUntouchedText) << c.what;
            EXPECT_TRUE(o.wroteNothing) << c.what;
        }
    }
}

TEST(LyraBlocks, MismatchBeforeAnUndefinedConversionIsReported) {
    Records r(2, {1, 17});
    std::vector<uint32_t> words = frameWords({1, 17}, 2);
    words[0] = word24(2, 0);
    for (const Outcome& o : runEveryExport(r, words, 2)) {
        EXPECT_EQ(o.status, ChannelMismatchError);
        EXPECT_EQ(o.errorText, mismatchMessage(1, 2));
    }
}

TEST(LyraBlocks, UndefinedConversionsThatAreNeverMadeDoNoHarm) {
    // Channel 17 and codeScale 0 at positions the selection leaves out.
    Records r(2, {17, 2});
    r.calibration.codeScale(0.0);
    r.select({0, 0}, {1, 1});
    Translation<double> t(2);
    ASSERT_EQ(t.run(r, frameWords({17, 2}, 1), 1), 0);
    EXPECT_EQ(t.values, (std::vector<double>{1e32, 1e32}));

    // A word without a level at a channel whose values are not wanted is not converted.
    Records small(2, {1, 2});
    small.calibration.codeScale(1e-6);
    ChannelArrays out;
    out.pointer[0] = nullptr;
    const std::vector<uint32_t> words = {word24(1, 3000), word24(2, 1000)};
    ASSERT_EQ(out.run(small, words, 1), 0);
    EXPECT_EQ(out.of(2), (std::vector<double>{998}));

    // With the correction off, codeScale plays no part.
    small.calibration.codeScale(0.0).linearityOff(true);
    Translation<float> f(2);
    ASSERT_EQ(f.run(small, words, 1), 0);
    EXPECT_EQ(f.values, (std::vector<float>{2999, 998}));
}

}  // namespace
