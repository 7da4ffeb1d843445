// Encoding and the simulated instrument through the C interface: words read back to the words
// they came from in every family, values refused and clipped, captures made in pieces, and the
// texts a simulation refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_fixtures.h"

namespace host_tests {
namespace {

// Pairs a setup with the channels it is to have calibration for; text() hands that list to the
// setup, which writes the text the tests open.
struct FamilyCase {
    FamilySetup setup;
    std::vector<int> calibrated;
    std::string text() const { return setup.text(calibrated); }
};
// Channel 4 stands twice in each frame but once in each calibrated list, so every family is tested
// with a channel that delivers two values a frame. In the first and last cases the two lists
// interleave: {1, 4, 30} and {4, 2, 32} give the frame 1, 4, 4, 2, 30, 32.
const FamilyCase kFamilies[] = {
    {{OSTREL_HOST_FAMILY_MAIN, {1, 4, 30}, {4, 2, 32}, ""}, {1, 2, 4, 30, 32}},
    {{OSTREL_HOST_FAMILY_LYRA, {1, 4, 16, 4}, {}, ""}, {1, 4, 16}},
    {{OSTREL_HOST_FAMILY_RANGE, {1, 4, 30}, {4, 2, 32}, ""}, {1, 2, 4, 30, 32}},
};

// The channel at each position of the setup's frame, in frame order. Positions count from 0 and
// channels from 1; a channel listed twice appears twice.
std::vector<int32_t> channelsOf(ostrel_host_setup* setup) {
    std::vector<int32_t> channels(static_cast<size_t>(ostrel_host_frame_length(setup)));
    for (size_t j = 0; j < channels.size(); ++j)
        ostrel_host_position(setup, static_cast<int32_t>(j), &channels[j], nullptr, nullptr);
    return channels;
}

// Whole gains (c and 2c): every code has its own value, so encoding what the translation gave
// returns each word as it was, tag and code.
TEST(Encoding, TranslatedValuesEncodeToTheirWords) {
    for (const FamilyCase& family : kFamilies) {
        SetupHandle setup = open(family.text());
        ASSERT_NE(setup, nullptr);
        // The code width and the tag's place come from the family's facts, so one loop builds
        // words for every family.
        ostrel_host_family_facts facts{};
        ASSERT_EQ(ostrel_host_family_facts_of(family.setup.family, &facts, nullptr),
                  OSTREL_HOST_OK);
        std::vector<int32_t> channels = channelsOf(setup.get());
        constexpr uint64_t kFrames = 5000;
        std::vector<uint32_t> words(kFrames * channels.size());
        const int64_t half = int64_t{1} << (facts.code_bits - 1);
        for (size_t i = 0; i < words.size(); ++i) {
            // Spreads the codes over the whole signed range, -half to half - 1. The multiplier is
            // odd and the modulus a power of two, so no code repeats before all have been used.
            // With 24 code bits, word 0 gets -8388608 and word 1 gets 3635633 - 8388608 =
            // -4752975.
            int64_t code = static_cast<int64_t>((i * 2654435761u) % (2 * half)) - half;
            ASSERT_EQ(ostrel_host_word_of_code(family.setup.family, code, &words[i], nullptr), 0);
            // Words lie frame after frame, so i modulo the frame length is the position. The tag
            // is the channel less one: channel 32 carries 31.
            words[i] |= static_cast<uint32_t>(channels[i % channels.size()] - 1) << facts.tag_shift;
        }
        std::vector<double> values(words.size());
        ostrel_host_error error{};
        ASSERT_EQ(
            ostrel_host_translate(setup.get(), words.data(), kFrames, 0, values.data(), 0, &error),
            OSTREL_HOST_OK)
            << error.message;
        std::vector<uint32_t> encoded(words.size());
        // Starts at a value other than 0, so the check for 0 below also shows that the call wrote
        // the count.
        uint64_t clipped = 99;
        ASSERT_EQ(ostrel_host_encode(setup.get(), values.data(), kFrames, OSTREL_HOST_CLIP,
                                     encoded.data(), &clipped, &error),
                  OSTREL_HOST_OK)
            << error.message;
        EXPECT_EQ(encoded, words) << facts.name;
        EXPECT_EQ(clipped, 0u);
    }
}

// The same frame goes through both policies: its one value beyond the span is clipped and counted
// under the first, and refuses the call under the second.
TEST(Encoding, ValuesRefusedOrClipped) {
    SetupHandle setup = open(kFamilies[0].text());  // frame 1, 4, 4, 2, 30, 32
    // Channel 4 converts code x 4 - 0.5 (x 8 below zero): its span ends near 3.4e7 and -6.7e7.
    std::vector<double> frame = {0, 1e9, 0, 0, 0, 0};
    std::vector<uint32_t> words(frame.size());
    uint64_t clipped = 0;
    ostrel_host_error error{};
    EXPECT_EQ(ostrel_host_encode(setup.get(), frame.data(), 1, OSTREL_HOST_CLIP, words.data(),
                                 &clipped, &error),
              OSTREL_HOST_OK);
    EXPECT_EQ(clipped, 1u);
    // With 24 code bits this is 8388607, the code a value too far above zero is clipped to.
    constexpr int32_t kGreatestCode = (1 << (caller_records::Word24Form::kCodeBits - 1)) - 1;
    EXPECT_EQ(words[1], caller_records::word24(4, kGreatestCode));
    EXPECT_EQ(ostrel_host_encode(setup.get(), frame.data(), 1, OSTREL_HOST_REFUSE_BEYOND_SPAN,
                                 words.data(), &clipped, &error),
              OSTREL_HOST_REFUSED_ARGUMENT);
    // The value's number counts along its channel, not along the frame: this one is at position 1
    // and is still value 0.
    EXPECT_NE(std::string(error.message).find("channel 4, value 0 (1000000000) is beyond"),
              std::string::npos)
        << error.message;
    // A NaN has no nearest code, so it is refused even where values are clipped. The 1e9 at
    // position 1 stays and does not refuse the call under this policy.
    frame[5] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ostrel_host_encode(setup.get(), frame.data(), 1, OSTREL_HOST_CLIP, words.data(),
                                 nullptr, &error),
              OSTREL_HOST_REFUSED_ARGUMENT);
    EXPECT_STREQ(error.message, "channel 32, value 0 is NaN");
    EXPECT_EQ(ostrel_host_encode(setup.get(), frame.data(), 1, 7, words.data(), nullptr, &error),
              OSTREL_HOST_REFUSED_ARGUMENT);
}

// A capture made in pieces is the capture made whole, and reads back to its signals within half
// a code step.
TEST(Simulation, PiecesJoinIntoTheWholeAndReadBack) {
    SetupHandle setup = open(kFamilies[2].text());
    const char* signals[] = {"1=sine(3000, 50) + noise(20, 9)", "32=ramp(1e5, 3, 0, 7)"};
    constexpr uint64_t kFrames = 3000;
    const size_t length = channelsOf(setup.get()).size();
    std::vector<uint32_t> whole(kFrames * length), pieces(kFrames * length);
    ostrel_host_error error{};
    ASSERT_EQ(ostrel_host_synth(setup.get(), signals, 2, 1000, 0, kFrames, OSTREL_HOST_CLIP,
                                whole.data(), nullptr, &error),
              OSTREL_HOST_OK)
        << error.message;
    for (uint64_t first : {uint64_t{0}, uint64_t{1234}, uint64_t{2999}}) {
        // The pieces cover frames 0 to 1233, 1234 to 2998 and 2999 alone: 1234, 1765 and 1 frames,
        // with no gap or overlap.
        uint64_t count = (first == 0 ? 1234 : first == 1234 ? 2999 : kFrames) - first;
        // The first frame goes into the call so that the signals continue where the piece before
        // ended, and the output moves by whole frames: the second piece starts at word 1234 x 6 =
        // 7404.
        ASSERT_EQ(ostrel_host_synth(setup.get(), signals, 2, 1000, first, count, OSTREL_HOST_CLIP,
                                    pieces.data() + first * length, nullptr, &error),
                  OSTREL_HOST_OK);
    }
    EXPECT_EQ(pieces, whole);
    std::vector<double> values(whole.size());
    ASSERT_EQ(
        ostrel_host_translate(setup.get(), whole.data(), kFrames, 0, values.data(), 0, &error),
        OSTREL_HOST_OK)
        << error.message;
    // Position 5 is channel 32 (group 3, range 0: gains 32 and, below zero, 64); position 3
    // channel 2 carries 0 (range 1: gains 2 and 4, offset 0.25).
    for (uint64_t f = 0; f < kFrames; ++f) {
        // The ramp worked out independently: t is in seconds and cycles is the part of the current
        // period gone by. At frame 100, 3t is 0.3, so the value expected is 7 + 1e5 x (0.6 - 1) =
        // -39993.
        double t = f / 1000.0, cycles = 3 * t - std::floor(3 * t);
        // The tolerance is half of 64, the larger of the channel's two gains, so it holds on both
        // sides of zero; for channel 2 below it is half of 4.
        ASSERT_NEAR(values[f * length + 5], 7 + 1e5 * (2 * cycles - 1), 32.0) << f;
        ASSERT_NEAR(values[f * length + 3], 0, 2.0) << f;
    }
}

// Each case asks for a single frame from a single signal text, so the refusal can come only from
// that text or its rate.
TEST(Simulation, TextsAndRatesRefused) {
    SetupHandle setup = open(kFamilies[0].text());
    struct Case {
        const char* signal;
        double rate;
        const char* message;
    } cases[] = {
        {"1=sin(1, 2)", 1000, "1=sin(1, 2): unknown signal 'sin'"},
        {"3=1", 1000, "3=1: channel 3 is not in the setup's frame"},
        {"x=1", 1000, "x=1: \"x\" is not a channel number"},
        {"1", 1000, "1: expected CHANNEL=..."},
        {"1=1", 0, "the rate must be a positive number of frames a second"},
        {"1=1", std::nan(""), "the rate must be a positive number of frames a second"},
    };
    // One frame of six positions.
    std::vector<uint32_t> words(6);
    for (const Case& c : cases) {
        ostrel_host_error error{};
        EXPECT_EQ(ostrel_host_synth(setup.get(), &c.signal, 1, c.rate, 0, 1, OSTREL_HOST_CLIP,
                                    words.data(), nullptr, &error),
                  OSTREL_HOST_REFUSED_ARGUMENT)
            << c.signal;
        EXPECT_NE(std::string(error.message).find(c.message), std::string::npos) << error.message;
    }
    // Each text is good alone; the second is refused because it names a channel the first has
    // taken, and the message quotes the second.
    const char* twice[] = {"1=1", "1=2"};
    ostrel_host_error error{};
    EXPECT_EQ(ostrel_host_synth(setup.get(), twice, 2, 1000, 0, 1, OSTREL_HOST_CLIP, words.data(),
                                nullptr, &error),
              OSTREL_HOST_REFUSED_ARGUMENT);
    EXPECT_STREQ(error.message, "1=2: channel 1 has its values already");
}

}  // namespace
}  // namespace host_tests
