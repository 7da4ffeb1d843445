// Checked conversion through the C interface, in both layouts and every family: a word from the
// wrong channel late in a long block (past the pieces the layer cuts a call into) is found where
// it is, with the values before it written and nothing after it; the channels' arrays hold what
// the interleaved translation gives at their positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host_fixtures.h"

namespace host_tests {
namespace {

// Fills the output buffers before a call, so that an element still holding it was not written. It
// is exact in f32 too, so the narrowed copy can be compared for equality.
constexpr double kUntouched = -12345.5;

// A setup with the word layout its family needs: the code takes the low codeBits bits and the
// five-bit tag, channel - 1, starts at bit tagShift. With 24 and 27, bits 24 to 26 lie between
// them and stay zero in the words built here; with 18 and 18 the tag follows the code directly.
struct FamilyCase {
    const char* name;
    FamilySetup setup;
    std::vector<int> calibrated;
    int codeBits, tagShift;

    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
    // struct's raw bytes.
    friend void PrintTo(const FamilyCase& family, std::ostream* out) { *out << family.name; }
};

// Channel 4 is listed twice in each frame, so the arrays advance by two values a frame for it.
const FamilyCase kFamilies[] = {
    {"main", {OSTREL_HOST_FAMILY_MAIN, {1, 4, 30}, {4, 2, 32}, ""}, {1, 2, 4, 30, 32}, 24, 27},
    {"lyra", {OSTREL_HOST_FAMILY_LYRA, {1, 4, 16, 4}, {}, ""}, {1, 4, 16}, 24, 27},
    {"range", {OSTREL_HOST_FAMILY_RANGE, {1, 4, 30}, {4, 2, 32}, ""}, {1, 2, 4, 30, 32}, 18, 18},
};

// Holds an open setup, the channel at each frame position and a long block of correctly tagged
// words, rebuilt for every test and family. The helpers run the block, or a copy with one wrong
// tag, through the interleaved translation and the per-channel transposition, so that a test can
// check one layout against the other.
class CheckedConversion : public ::testing::TestWithParam<FamilyCase> {
protected:
    void SetUp() override {
        const FamilyCase& family = GetParam();
        setup_ = open(family.setup.text(family.calibrated));
        ASSERT_NE(setup_, nullptr);
        frameLength_ = static_cast<size_t>(ostrel_host_frame_length(setup_.get()));
        // The order of channels in a frame is asked of the interface, not assumed, since the tags
        // and the expected values below depend on it.
        for (int32_t j = 0; j < static_cast<int32_t>(frameLength_); ++j) {
            int32_t channel = 0;
            ostrel_host_position(setup_.get(), j, &channel, nullptr, nullptr);
            positions_.push_back(channel);
        }
        // More words than the layer's scratch pieces (2^18) and the main family's transposition
        // pieces (2^23) hold: the mismatch lies in a later one.
        frames_ = ((size_t{1} << 23) + (size_t{1} << 19)) / frameLength_ + 3;
        // With six positions a frame this is 8912896 / 6 + 3 = 1485485 frames. The division rounds
        // down, and the 3 makes up for it: even the last frame but one starts past word 2^23 +
        // 2^19.
        words_.resize(frames_ * frameLength_);
        const int half = 1 << (family.codeBits - 1);
        for (size_t i = 0; i < words_.size(); ++i) {
            const auto tag = static_cast<uint32_t>(positions_[i % frameLength_] - 1);
            // The multiplier is odd and the modulus a power of two, so the codes take each value
            // of the field once before repeating, both signs included, and a product that wraps
            // leaves them unchanged. Word 0 gets the lowest code, -half.
            const int32_t code = static_cast<int32_t>((i * 2654435761u) % (2u * half)) - half;
            // The mask drops the sign extension of a negative code, which would otherwise set the
            // tag bits: -1 becomes 0xFFFFFF in a 24-bit field.
            words_[i] = (tag << family.tagShift) |
                        (static_cast<uint32_t>(code) & ((1u << family.codeBits) - 1));
        }
    }

    // The words with the word at `frame`, `position` tagged for channel `found`.
    std::vector<uint32_t> wordsWithMismatch(size_t frame, size_t position, int found) const {
        // Works on a copy, as words_ must keep its right tags for the reference values.
        std::vector<uint32_t> words = words_;
        const FamilyCase& family = GetParam();
        uint32_t& word = words[frame * frameLength_ + position];
        // Only the five tag bits change; the code stays, so nothing but the channel check can tell
        // the word from the right one.
        word = (word & ~(0x1Fu << family.tagShift)) |
               (static_cast<uint32_t>(found - 1) << family.tagShift);
        return words;
    }

    std::vector<double> translated(const std::vector<uint32_t>& words) const {
        std::vector<double> values(words.size());
        ostrel_host_error error{};
        EXPECT_EQ(
            ostrel_host_translate(setup_.get(), words.data(), frames_, 0, values.data(), 0, &error),
            OSTREL_HOST_OK)
            << error.message;
        return values;
    }

    // Each channel's array from the transposition, by channel index (empty: no values).
    std::vector<std::vector<double>> transposed(const std::vector<uint32_t>& words,
                                                ostrel_host_error& error, int32_t& kind) const {
        std::vector<std::vector<double>> arrays(32);
        // A channel that is not in the frame keeps its null pointer and its empty array.
        std::vector<double*> pointers(32, nullptr);
        for (int c = 1; c <= 32; ++c) {
            const int32_t perFrame = ostrel_host_values_per_frame(setup_.get(), c);
            if (perFrame == 0) continue;
            // A channel listed twice needs two values a frame. The outer vector already has its
            // final size, so the pointers taken here stay valid through the call.
            arrays[c - 1].assign(frames_ * static_cast<size_t>(perFrame), kUntouched);
            pointers[c - 1] = arrays[c - 1].data();
        }
        // Frame numbers start at 7, so that a location counted from the start of the call would
        // differ from one counted in the capture. The kind goes back unchecked, because callers
        // use this for blocks that fail as well.
        kind =
            ostrel_host_transpose(setup_.get(), words.data(), frames_, 7, pointers.data(), &error);
        return arrays;
    }

    SetupHandle setup_;
    size_t frameLength_ = 0, frames_ = 0;
    std::vector<int> positions_;
    std::vector<uint32_t> words_;
};

TEST_P(CheckedConversion, ChannelArraysHoldTheTranslationsValuesAtTheirPositions) {
    const std::vector<double> values = translated(words_);
    ostrel_host_error error{};
    int32_t kind = 0;
    const std::vector<std::vector<double>> arrays = transposed(words_, error, kind);
    ASSERT_EQ(kind, OSTREL_HOST_OK) << error.message;
    // One cursor per channel: walking the interleaved values in order, each is the next one in its
    // channel's array, whichever of the channel's positions it came from.
    std::vector<size_t> next(32, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        const int channel = positions_[i % frameLength_];
        ASSERT_EQ(arrays[channel - 1][next[channel - 1]++], values[i]) << "word " << i;
    }
}

TEST_P(CheckedConversion, MismatchIsLocatedInBothLayouts) {
    // The last position of the last frame but one: the frame is complete up to the wrong word, and
    // a whole frame follows in which a write too far would show.
    const size_t frame = frames_ - 2, position = frameLength_ - 1;
    // The wrong tag has to differ from the expected channel, so 5 stands in where 3 is the right
    // one.
    const int expected = positions_[position], found = expected == 3 ? 5 : 3;
    const std::vector<uint32_t> words = wordsWithMismatch(frame, position, found);
    // The reference comes from the block with the right tags; up to the wrong word both blocks are
    // the same.
    const std::vector<double> clean = translated(words_);
    const size_t failing = frame * frameLength_ + position;
    const std::string where =
        "channel mismatch at frame " + std::to_string(frame + 7) + ", position " +
        std::to_string(position) + " (word " +
        std::to_string((frame + 7) * frameLength_ + position) + " of the capture): ожидали канал " +
        std::to_string(expected) + ", получили " + std::to_string(found) + " (expected channel " +
        std::to_string(expected) + ", got channel " + std::to_string(found) + ")";
    // Shared by the three failing calls. Frame and word index are counted in the capture, 7 frames
    // on from the block: with six positions a frame, word 8912903 of the block is word 8912945.
    auto checkMismatch = [&](const ostrel_host_error& error) {
        EXPECT_EQ(error.kind, OSTREL_HOST_MISMATCH);
        EXPECT_EQ(error.message, where);
        EXPECT_EQ(error.mismatch.frame, frame + 7);
        EXPECT_EQ(error.mismatch.position, static_cast<int32_t>(position));
        EXPECT_EQ(error.mismatch.word_index, (frame + 7) * frameLength_ + position);
        EXPECT_EQ(error.mismatch.word, words[failing]);
        EXPECT_EQ(error.mismatch.expected_channel, expected);
        EXPECT_EQ(error.mismatch.found_channel, found);
        EXPECT_EQ(
            std::string(error.mismatch.library_message),
            "ожидали канал " + std::to_string(expected) + ", получили " + std::to_string(found));
    };

    {  // Interleaved, f64 and f32: the values before the word, nothing from it on.
        std::vector<double> values(words.size(), kUntouched);
        ostrel_host_error error{};
        EXPECT_EQ(
            ostrel_host_translate(setup_.get(), words.data(), frames_, 7, values.data(), 0, &error),
            OSTREL_HOST_MISMATCH);
        checkMismatch(error);
        // Counted from the start of this call's output, without the 7 frames.
        EXPECT_EQ(error.mismatch.values_before, failing);
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], i < failing ? clean[i] : kUntouched) << "value " << i;

        std::vector<float> narrow(words.size(), static_cast<float>(kUntouched));
        // Cleared, so that the details left by the f64 call cannot satisfy the check of the f32
        // one.
        error = {};
        EXPECT_EQ(ostrel_host_translate_f32(setup_.get(), words.data(), frames_, 7, narrow.data(),
                                            0, &error),
                  OSTREL_HOST_MISMATCH);
        checkMismatch(error);
        // For f32 only the two elements at the border are looked at: the last one written and the
        // first one left alone.
        EXPECT_EQ(narrow[failing - 1] == static_cast<float>(kUntouched), false);
        EXPECT_EQ(narrow[failing], static_cast<float>(kUntouched));
    }
    {  // Per channel: each array up to the word, its count in the mismatch.
        ostrel_host_error error{};
        int32_t kind = 0;
        const std::vector<std::vector<double>> arrays = transposed(words, error, kind);
        EXPECT_EQ(kind, OSTREL_HOST_MISMATCH);
        checkMismatch(error);
        std::vector<size_t> next(32, 0);
        // Stops at the wrong word, so each cursor ends as the number of values its channel should
        // have received. A channel listed twice may end on an odd count, when the wrong word is
        // its second in the frame.
        for (size_t i = 0; i < failing; ++i) {
            const int channel = positions_[i % frameLength_];
            ASSERT_EQ(arrays[channel - 1][next[channel - 1]++], clean[i]) << "word " << i;
        }
        for (size_t c = 0; c < 32; ++c) {
            EXPECT_EQ(error.mismatch.channel_values[c], next[c]) << "channel " << c + 1;
            // Past its count each array must still hold the fill; for a channel outside the frame
            // the count is 0 and there is nothing to walk.
            for (size_t k = next[c]; k < arrays[c].size(); ++k)
                ASSERT_EQ(arrays[c][k], kUntouched) << "channel " << c + 1 << " value " << k;
        }
    }
}

TEST_P(CheckedConversion, MismatchAtTheFirstWordWritesNothing) {
    const std::vector<uint32_t> words = wordsWithMismatch(0, 0, positions_[0] == 3 ? 5 : 3);
    ostrel_host_error error{};
    int32_t kind = 0;
    const std::vector<std::vector<double>> arrays = transposed(words, error, kind);
    EXPECT_EQ(kind, OSTREL_HOST_MISMATCH);
    // Frame 0 of the block, reported with the call's starting number.
    EXPECT_EQ(error.mismatch.frame, 7u);
    EXPECT_EQ(error.mismatch.position, 0);
    for (size_t c = 0; c < 32; ++c) {
        EXPECT_EQ(error.mismatch.channel_values[c], 0u);
        if (!arrays[c].empty()) {
            EXPECT_EQ(arrays[c][0], kUntouched);
        }
    }
}

// The last argument names each instance after its family, so a failure or a test filter shows
// main, lyra or range instead of an index.
INSTANTIATE_TEST_SUITE_P(Families, CheckedConversion, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LeftOutPositions, HoldTheFillOrNaNAsAsked) {
    SetupHandle setup = open(FamilySetup{
        OSTREL_HOST_FAMILY_MAIN, {1}, {2}, ", \"selection\": {\"listA\": [0], \"listB\": [1]}"}
                                 .text({1, 2}));
    ASSERT_NE(setup, nullptr);
    // Two frames of channels 1 and 2, the first argument of wordOf being the channel less one. The
    // selection leaves channel 1 out and keeps channel 2, whose code is 5 in the first frame and
    // -5 in the second, so both gains are used.
    const uint32_t words[4] = {caller_records::wordOf<caller_records::Word24Form>(0, 5),
                               caller_records::wordOf<caller_records::Word24Form>(1, 5),
                               caller_records::wordOf<caller_records::Word24Form>(0, 5),
                               caller_records::wordOf<caller_records::Word24Form>(1, -5)};
    double values[4];
    // With 0 as the last argument but one, left-out positions get the fill 1e32; the f32 call
    // below passes 1 and gets NaN.
    ASSERT_EQ(ostrel_host_translate(setup.get(), words, 2, 0, values, 0, nullptr), OSTREL_HOST_OK);
    EXPECT_EQ(values[0], 1e32);
    EXPECT_EQ(values[2], 1e32);
    EXPECT_EQ(values[3], -5 * 4 - 0.25);
    float narrow[4];
    ASSERT_EQ(ostrel_host_translate_f32(setup.get(), words, 2, 0, narrow, 1, nullptr),
              OSTREL_HOST_OK);
    // NaN compares unequal to itself, so this needs isnan.
    EXPECT_TRUE(std::isnan(narrow[0]) && std::isnan(narrow[2]));
    EXPECT_EQ(narrow[1], 5 * 2 - 0.25f);
}

TEST(LibraryRefusal, IsARefusedArgumentWithTheLibrarysStatus) {
    // A negative code scale of -1/256 leaves code -8388608 without a level: the module's
    // translation refuses the block (InvalidArgumentError), after the setup was accepted.
    std::string text = FamilySetup{OSTREL_HOST_FAMILY_LYRA, {1}, {}, ""}.text({1});
    // The 34 characters are the exact length of the text searched for. If the fixture's text
    // changes, find returns npos and replace throws std::out_of_range.
    text.replace(text.find("\"codeScale\": 1, \"linearity\": false"), 34,
                 "\"codeScale\": -0.00390625, \"linearity\": true");
    SetupHandle setup = open(text);
    ASSERT_NE(setup, nullptr);
    // The lowest 24-bit code: times -0.00390625 it gives 32768.
    const uint32_t word = caller_records::wordOf<caller_records::Word24Form>(0, -8388608);
    double value = kUntouched;
    ostrel_host_error error{};
    EXPECT_EQ(ostrel_host_translate(setup.get(), &word, 1, 0, &value, 0, &error),
              OSTREL_HOST_REFUSED_ARGUMENT);
    EXPECT_STREQ(error.message, "the library refused the setup as outside its limits");
    EXPECT_EQ(error.library_status, -1074000368);
    // A refused block leaves the output as it was.
    EXPECT_EQ(value, kUntouched);
    // The single-code call has to refuse the same word too, not return a value for it.
    EXPECT_EQ(ostrel_host_code(setup.get(), 1, word, -1, &value, &error),
              OSTREL_HOST_REFUSED_ARGUMENT);
}

}  // namespace
}  // namespace host_tests
