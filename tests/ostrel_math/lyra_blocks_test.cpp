// What the Lyra family's block operations do alone: one-list frames, the linearity correction of
// every word, the f32 value rounded once, entries 17..32 (channel numbers, but no Lyra channel)
// and the conversions the family cannot define. What every family's block operations share is in
// tests/shared/.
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

TEST(LyraTransposition, EachWordGoesThroughTheLinearityCorrection) {
    Records r(1, {4});
    r.calibration.set(3, 1.0, 0.0);
    r.linearity.row(3, {100, 200, 300}, {1.0, 1.1, 1.2});
    ChannelArrays out;
    ASSERT_EQ(out.run(r, {word24(4, 150000), word24(4, 350000)}, 2), 0);
    EXPECT_EQ(out.of(4), (std::vector<double>{142857.14285714284, 291666.6666666667}));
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

TEST(LyraBlocks, EntriesThatAreNoLyraChannelFailTheCheck) {
    // A wrong tag is a mismatch whatever the entry, 17..32 included (the others are shared).
    struct {
        int32_t entry;
        int tagChannel;
    } const cases[] = {{17, 1}, {32, 31}};
    for (const auto& c : cases) {
        Records r(1, {c.entry});
        for (const Outcome& o : runEveryExport(r, {word24(c.tagChannel, 0)}, 1)) {
            EXPECT_EQ(o.status, ChannelMismatchError) << c.entry;
            EXPECT_EQ(o.errorText, mismatchMessage(c.entry, c.tagChannel));
            EXPECT_TRUE(o.wroteNothing);
        }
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
