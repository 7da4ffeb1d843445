// The encoder against the libraries: every code of a channel read back, values between codes,
// ties, the span's ends, refusals, and whole frames converted back by the block translation.
#include "encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "caller_records.h"

namespace {

using ostrel::host::ChannelEncoder;
using ostrel::host::EncodingCounts;
using ostrel::host::EncodingError;
using ostrel::host::FrameEncoder;
using ostrel::host::OutOfSpan;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ChannelEncoder mainChannel(double positiveGain, double negativeGain, double offset, int c = 5) {
    caller_records::MainBlockRecords records;
    records.setChannel(c, {positiveGain, negativeGain, offset});
    return ChannelEncoder::main(records.calibration, c);
}

ChannelEncoder rangeChannel(int range, double positiveGain, double negativeGain, double offset,
                            int c = 30) {
    caller_records::RangeBlockRecords records;
    for (int r = 0; r < 3; ++r) records.setChannel(r, c, {r + 7.0, r + 9.0, 1e6});
    records.setChannel(range, c, {positiveGain, negativeGain, offset});
    return ChannelEncoder::range(records.offsets, records.gains, range, c);
}

// A Lyra channel whose divisor runs from 1 - 0.004 to 1 + 0.004 across `breakpoints` levels
// spread over the code space (codeScale 1000): gentle enough that the values keep rising.
ChannelEncoder lyraChannel(double gain, double offset, int breakpoints, bool correction,
                           int c = 11) {
    caller_records::LyraBlockRecords records;
    records.setChannel(c, {gain, gain, offset});
    records.calibration.codeScale = 1000;
    records.calibration.linearityOff = correction ? 0 : 1;
    int32_t levels[10];
    double divisors[10];
    for (int k = 0; k < breakpoints; ++k) {
        levels[k] = -8000 + 16000 * k / (breakpoints - 1);
        divisors[k] = 1 + 0.004 * std::sin(k * 1.3);
    }
    caller_records::setLinearityRow(records.linearity, c, levels, divisors, breakpoints);
    return ChannelEncoder::lyra(records.calibration, &records.linearity, c);
}

struct CalibrationCase {
    std::string name;
    std::function<ChannelEncoder()> make;
};

std::vector<CalibrationCase> everyFamilyCases() {
    std::vector<CalibrationCase> cases = {
        {"main, positive gains", [] { return mainChannel(1.1920928955078125e-6, 1.2e-6, 0.25); }},
        {"main, negative gains", [] { return mainChannel(-2.5e-6, -2.4e-6, -3.0); }},
        {"main, gains of opposite signs", [] { return mainChannel(1e-6, -3e-6, 0.5); }},
        {"main, zero negative gain", [] { return mainChannel(2e-6, 0.0, 0.0); }},
        {"lyra, correction off",
         [] { return lyraChannel(1.1920928955078125e-6, 0.001, 4, false); }},
        {"lyra, negative gain, correction off", [] { return lyraChannel(-3e-6, 2.0, 2, false); }},
        {"range, gain tiny beside its offset", [] { return rangeChannel(1, 1e-9, 1e-9, 2e7); }},
    };
    for (int breakpoints : {2, 3, 5, 10})
        cases.push_back({"lyra, " + std::to_string(breakpoints) + " breakpoints", [=] {
                             return lyraChannel(1.1920928955078125e-6, 0.01, breakpoints, true);
                         }});
    // The divisor steps up by 0.001 a level: each level's first value falls below the last
    // value of the level before, so values there have near codes in two levels.
    cases.push_back({"lyra, a correction that turns back at every level", [] {
                         caller_records::LyraBlockRecords records;
                         records.setChannel(3, {1.0, 1.0, 0.0});
                         records.calibration.codeScale = 1000;
                         int32_t levels[] = {100, 200, 300};
                         double divisors[] = {1.0, 1.1, 1.2};
                         caller_records::setLinearityRow(records.linearity, 3, levels, divisors, 3);
                         return ChannelEncoder::lyra(records.calibration, &records.linearity, 3);
                     }});
    cases.push_back(
        {"lyra, 6 breakpoints, negative gain", [] { return lyraChannel(-2e-6, -0.5, 6, true); }});
    for (int range = 0; range < 3; ++range) {
        double scale = std::ldexp(1.0, -3 * range);
        cases.push_back({"range " + std::to_string(range), [=] {
                             return rangeChannel(range, 7.6e-5 * scale, 7.7e-5 * scale, -0.1);
                         }});
        cases.push_back({"range " + std::to_string(range) + ", negative gains",
                         [=] { return rangeChannel(range, -1e-4 * scale, -1e-4 * scale, 0.0); }});
    }
    return cases;
}

class EveryCode : public testing::TestWithParam<CalibrationCase> {};

// code → value → encode gives a code of the same value, and it is the code nearest zero of that
// value; a value a quarter of the way to the next code's comes no farther from the result than
// from either neighbour. Swept over the whole code space.
TEST_P(EveryCode, ReadsBackToTheSameValue) {
    ChannelEncoder encoder = GetParam().make();
    constexpr int kBlock = 1 << 16;
    std::vector<int32_t> codes(kBlock + 1), encoded(kBlock), quarterCodes(kBlock);
    std::vector<double> values(kBlock + 1), back(kBlock), quarter(kBlock), quarterBack(kBlock);
    int64_t wrongValues = 0, notNearestZero = 0, fartherThanNeighbour = 0, firstWrong = 0;
    EncodingCounts counts;
    for (int64_t first = encoder.lowestCode(); first <= encoder.highestCode(); first += kBlock) {
        int n = static_cast<int>(std::min<int64_t>(kBlock, encoder.highestCode() - first + 1));
        int withNext = first + n <= encoder.highestCode() ? n + 1 : n;
        for (int i = 0; i < withNext; ++i) codes[i] = static_cast<int32_t>(first + i);
        encoder.values(codes.data(), withNext, values.data());
        encoder.encode(values.data(), n, encoded.data(), OutOfSpan::Refuse, counts);
        encoder.values(encoded.data(), n, back.data());
        int pairs = withNext - 1;
        for (int i = 0; i < pairs; ++i) quarter[i] = values[i] + (values[i + 1] - values[i]) / 4;
        encoder.encode(quarter.data(), pairs, quarterCodes.data(), OutOfSpan::Refuse, counts);
        encoder.values(quarterCodes.data(), pairs, quarterBack.data());
        for (int i = 0; i < n; ++i) {
            if (back[i] != values[i]) {
                if (wrongValues++ == 0) firstWrong = codes[i];
                continue;
            }
            // No code nearer zero gives the same value: not the code swept, not the neighbour
            // toward zero (the codes of one value are a run on each sign).
            int32_t e = encoded[i], c = codes[i];
            bool fartherFromZero =
                std::abs(e) > std::abs(c) || (std::abs(e) == std::abs(c) && e < c);
            int32_t towardZero = e > 0 ? e - 1 : e + 1;
            int64_t inBlock = towardZero - first;
            double neighbour =
                inBlock >= 0 && inBlock < withNext ? values[inBlock] : encoder.value(towardZero);
            bool neighbourTies = e != 0 && neighbour == values[i];
            if (fartherFromZero || neighbourTies) ++notNearestZero;
            if (i < pairs) {
                double q = quarter[i], got = std::fabs(q - quarterBack[i]);
                if (got > std::fabs(q - values[i]) || got > std::fabs(q - values[i + 1]))
                    ++fartherThanNeighbour;
            }
        }
    }
    EXPECT_EQ(wrongValues, 0) << "first at code " << firstWrong;
    EXPECT_EQ(notNearestZero, 0);
    EXPECT_EQ(fartherThanNeighbour, 0);
    EXPECT_EQ(counts.clipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, EveryCode, testing::ValuesIn(everyFamilyCases()),
                         [](const testing::TestParamInfo<CalibrationCase>& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// On a monotone channel a value strictly between two neighbouring codes' values goes to the
// nearer of the two, whichever the sign of the gain.
TEST(Encoding, ValuesBetweenNeighboursGoToTheNearer) {
    for (double gain : {0.5, -0.5}) {
        ChannelEncoder encoder = mainChannel(gain, gain, 0.0);
        for (int32_t code : {-8388608, -70001, -1, 0, 1, 4242, 8388606}) {
            double here = encoder.value(code), next = encoder.value(code + 1);
            double nearHere = here + (next - here) * 0.375, nearNext = here + (next - here) * 0.625;
            EncodingCounts counts;
            int32_t got[2];
            double in[2] = {nearHere, nearNext};
            encoder.encode(in, 2, got, OutOfSpan::Refuse, counts);
            EXPECT_EQ(got[0], code) << "gain " << gain;
            EXPECT_EQ(got[1], code + 1) << "gain " << gain;
        }
    }
}

// Equal distances: the code nearer zero; of c and -c the positive one; one value for many codes
// the code nearest zero among them.
TEST(Encoding, TiesGoToTheCodeNearerZero) {
    struct Tie {
        const char* what;
        ChannelEncoder encoder;
        double value;
        int32_t code;
    };
    Tie ties[] = {
        {"midway between 4 and 5", mainChannel(0.5, 0.5, 0.0), 2.25, 4},
        {"midway between -5 and -4", mainChannel(0.5, 0.5, 0.0), -2.25, -4},
        {"midway between -1 and 0", mainChannel(0.5, 0.5, 0.0), -0.25, 0},
        {"midway, falling map", mainChannel(-0.5, -0.5, 0.0), -2.25, 4},
        {"1 and -1 give the same value", mainChannel(1.0, -1.0, 0.0), 1.0, 1},
        {"zero gains: every code gives -offset", mainChannel(0.0, 0.0, 3.0), -3.0, 0},
        {"zero positive gain, value beside it", mainChannel(0.0, 1.0, 0.0), 0.0, 0},
        {"lyra, midway between 2 and 3", lyraChannel(0.5, 0.0, 2, false), 1.25, 2},
        {"range, midway between -7 and -6", rangeChannel(2, 0.25, 0.25, 0.0), -1.625, -6},
    };
    for (Tie& tie : ties) {
        EncodingCounts counts;
        int32_t got = 12345;
        tie.encoder.encode(&tie.value, 1, &got, OutOfSpan::Refuse, counts);
        EXPECT_EQ(got, tie.code) << tie.what;
    }
    // A gain far below its offset's rounding: runs of codes share one value.
    ChannelEncoder flat = rangeChannel(0, 1e-9, 1e-9, 2e7);
    for (int32_t code : {-131072, -40000, -3, 0, 3, 40000, 131071}) {
        double value = flat.value(code);
        EncodingCounts counts;
        int32_t got = 0;
        flat.encode(&value, 1, &got, OutOfSpan::Refuse, counts);
        EXPECT_EQ(flat.value(got), value);
        if (got != 0) {
            EXPECT_NE(flat.value(got > 0 ? got - 1 : got + 1), value) << code;
        }
        EXPECT_LE(std::abs(got), std::abs(code));
    }
}

// Beyond the span: the extreme code, counted; or refused. NaN always refused; infinities clip.
TEST(Encoding, ValuesBeyondTheSpanClipAndCount) {
    ChannelEncoder rising = mainChannel(1e-6, 1e-6, 0.0);
    ChannelEncoder vShaped = mainChannel(1e-6, -2e-6, 0.0);
    double inf = std::numeric_limits<double>::infinity();
    struct Clip {
        ChannelEncoder* encoder;
        double value;
        int32_t code;
    } clips[] = {
        {&rising, 100.0, 8388607},  {&rising, -inf, -8388608}, {&rising, -8.388609, -8388608},
        {&vShaped, 17.0, -8388608}, {&vShaped, -0.5, 0},       {&vShaped, inf, -8388608},
    };
    EncodingCounts counts;
    for (const Clip& clip : clips) {
        int32_t got = 1;
        clip.encoder->encode(&clip.value, 1, &got, OutOfSpan::Clip, counts);
        EXPECT_EQ(got, clip.code) << clip.value;
    }
    EXPECT_EQ(counts.clipped, std::size(clips));

    double edge[] = {rising.greatestValue(), rising.leastValue()};
    int32_t codes[2];
    rising.encode(edge, 2, codes, OutOfSpan::Refuse, counts);
    EXPECT_EQ(codes[0], 8388607);
    EXPECT_EQ(codes[1], -8388608);
    EXPECT_EQ(counts.clipped, std::size(clips)) << "the ends themselves are not clipped";

    double beyond[] = {0.0, 9.0};
    try {
        rising.encode(beyond, 2, codes, OutOfSpan::Refuse, counts);
        FAIL() << "a value beyond the span was encoded";
    } catch (const EncodingError& e) {
        EXPECT_NE(std::string(e.what()).find("channel 6, value 1 (9) is beyond"), std::string::npos)
            << e.what();
    }
    double nan = kNaN;
    for (OutOfSpan mode : {OutOfSpan::Clip, OutOfSpan::Refuse})
        EXPECT_THROW(rising.encode(&nan, 1, codes, mode, counts), EncodingError);
}

// Channels that cannot be inverted are refused when the encoder is made, with the reason.
TEST(Encoding, ChannelsThatCannotBeInvertedAreRefused) {
    auto refusal = [](const std::function<ChannelEncoder()>& make) -> std::string {
        try {
            make();
        } catch (const EncodingError& e) {
            return e.what();
        }
        return "(encoded)";
    };
    // Levels of one code each (code scale 1, swept): past code 1000000 the divisor climbs from
    // 0.5 to 4 faster than the codes, and the values fall back.
    std::string turnsBack = refusal([] {
        caller_records::LyraBlockRecords records;
        records.setChannel(3, {1.0, 1.0, 0.0});
        records.calibration.codeScale = 1;
        int32_t levels[] = {-1000000, 1000000, 2000000};
        double divisors[] = {1.0, 0.5, 4.0};
        caller_records::setLinearityRow(records.linearity, 3, levels, divisors, 3);
        return ChannelEncoder::lyra(records.calibration, &records.linearity, 3);
    });
    EXPECT_NE(turnsBack.find("channel 4 cannot be encoded: its values turn back at code 1000001"),
              std::string::npos)
        << turnsBack;

    std::string zeroDivisor = refusal([] {
        caller_records::LyraBlockRecords records;  // a row without breakpoints, divisor 0
        records.setChannel(0, {1.0, 1.0, 0.0});
        records.calibration.codeScale = 1000;
        return ChannelEncoder::lyra(records.calibration, &records.linearity, 0);
    });
    EXPECT_NE(zeroDivisor.find("channel 1 cannot be encoded: code -8388608 converts to -inf"),
              std::string::npos)
        << zeroDivisor;

    std::string noLevel = refusal([] {
        caller_records::LyraBlockRecords records;
        records.setChannel(0, {1.0, 1.0, 0.0});
        records.calibration.codeScale = 0;
        return ChannelEncoder::lyra(records.calibration, &records.linearity, 0);
    });
    EXPECT_NE(noLevel.find("without a level"), std::string::npos) << noLevel;

    EXPECT_NE(refusal([] { return mainChannel(kNaN, 1.0, 0.0); }).find("not all finite"),
              std::string::npos);
}

// Whole frames: every position's word carries its channel's tag, and the block translation of
// the words gives the values back (every value here is one a code gives).
TEST(Encoding, FramesConvertBackThroughTheBlockTranslation) {
    caller_records::MainBlockRecords records;
    records.setChannel(0, {1e-3, 1e-3, 0.5});
    records.setChannel(7, {-2e-3, -4e-3, 0.0});
    records.list.listLength = 2;
    records.list.listA[0] = 1, records.list.listB[0] = 8;
    records.list.listA[1] = 8, records.list.listB[1] = 1;
    FrameEncoder frames({ChannelEncoder::main(records.calibration, 0),
                         ChannelEncoder::main(records.calibration, 7),
                         ChannelEncoder::main(records.calibration, 7),
                         ChannelEncoder::main(records.calibration, 0)});
    std::vector<double> values;
    for (int f = 0; f < 100; ++f)
        for (int p = 0; p < 4; ++p) values.push_back(frames.position(p).value(f * 997 - 50000 + p));
    std::vector<uint32_t> words(values.size());
    EncodingCounts counts;
    frames.encode(values.data(), 100, words.data(), OutOfSpan::Refuse, counts);
    std::vector<double> back(values.size());
    char text[64] = "";
    ASSERT_EQ(ostrelMath_translateResults(&records.calibration, &records.list, nullptr,
                                          words.data(), back.data(), 100, text),
              0)
        << text;
    EXPECT_EQ(back, values);
    EXPECT_EQ(
        ostrel::host::taggedChannel(ostrel::host::traitsOf(ostrel::host::Family::Main), words[1]),
        8);
}

}  // namespace
