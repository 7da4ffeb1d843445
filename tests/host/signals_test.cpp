// Waveform expressions: the value of each shape at chosen frames, sums, determinism in pieces,
// the noise's spread, and the messages of expressions that do not parse.
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using ostrel::host::Signal;
using ostrel::host::SignalError;

TEST(Signals, ShapesAtChosenFrames) {
    struct Case {
        const char* expression;
        uint64_t frame;  // at 1000 frames a second
        double value;
    } cases[] = {
        {"2.5", 7, 2.5},
        {"dc(-1)", 0, -1},
        {"sine(2, 250)", 1, 2},         // a quarter period
        {"sine(2, 250, 90, 1)", 0, 3},  // phase in degrees, then offset
        {"square(1, 100)", 4, 1},       // first half of the period
        {"square(1, 100)", 5, -1},
        {"triangle(4, 100)", 0, 0},  // in step with the sine
        {"triangle(4, 100)", 5, 0},
        {"triangle(4, 100)", 2, 3.2},
        {"ramp(1, 100)", 0, -1},
        {"ramp(1, 100)", 5, 0},
        {"steps(0, 3, 4, 1)", 0, 0},
        {"steps(0, 3, 4, 1)", 250, 1},
        {"steps(0, 3, 4, 1)", 999, 3},
        {"sine(1, 250) + 2 - dc(0.5)", 1, 2.5},
        {"noise(0)", 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Signal::parse(c.expression).at(c.frame, 1000), c.value, 1e-12)
            << c.expression << " at frame " << c.frame;
}

// The sine is computed from + and × alone (the same bits on every build): within 1e-15 of the C
// library's over a whole period (whose own argument 2π f / n rounds by up to 4.4e-16).
TEST(Signals, SineFollowsTheLibrarySine) {
    Signal sine = Signal::parse("sine(1, 1)");
    constexpr int kFrames = 1 << 16;
    double worst = 0;
    for (int f = 0; f < kFrames; ++f)
        worst = std::max(worst, std::fabs(sine.at(f, kFrames) -
                                          std::sin(2 * 3.14159265358979323846 * f / kFrames)));
    EXPECT_LT(worst, 1e-15);
}

// Any run of frames gives what the whole does: each value depends on its frame alone.
TEST(Signals, PiecesGiveTheWhole) {
    Signal signal = Signal::parse("sine(1, 13.7, 30) + noise(0.5, 42) + square(0.1, 3)");
    std::vector<double> whole(10000), piece(10000);
    signal.sample(123456789, whole.size(), 4096, whole.data());
    for (size_t first : {0, 1, 4999, 9000}) {
        signal.sample(123456789 + first, whole.size() - first, 4096, piece.data());
        for (size_t i = first; i < whole.size(); ++i)
            ASSERT_EQ(piece[i - first], whole[i]) << "frame " << i;
    }
    EXPECT_EQ(signal.at(123456789 + 77, 4096), whole[77]);
}

TEST(Signals, NoiseHasItsRmsAndFollowsItsSeed) {
    std::vector<double> a(200000), b(200000), c(200000);
    Signal::parse("noise(2, 7)").sample(0, a.size(), 1000, a.data());
    Signal::parse("noise(2, 7)").sample(0, b.size(), 1000, b.data());
    Signal::parse("noise(2, 8)").sample(0, c.size(), 1000, c.data());
    double sum = 0, squares = 0;
    for (double x : a) sum += x, squares += x * x;
    EXPECT_NEAR(sum / a.size(), 0, 0.02);
    EXPECT_NEAR(std::sqrt(squares / a.size()), 2, 0.02);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Signals, ExpressionsThatDoNotParse) {
    struct Case {
        const char* expression;
        const char* message;
    } cases[] = {
        {"sin(1, 2)",
         "unknown signal 'sin' (known: dc, sine, square, triangle, ramp, steps, "
         "noise, or a number) at character 1 of 'sin(1, 2)'"},
        {"sine(1)", "sine needs at least 2 arguments"},
        {"sine(1, 2, 3, 4, 5)", "sine takes at most 4 arguments"},
        {"sine(1, -2)", "sine: the frequency is negative"},
        {"1 +", "expected a finite number at character 4"},
        {"dc(1) dc(2)", "expected + or - between terms at character 7"},
        {"noise(1, 2.5)", "noise: the seed must be a whole number"},
        {"steps(0, 1, 1, 5)", "steps: the count must be a whole number of 2 or more"},
        {"dc(1e999)", "expected a finite number"},
        {"", "expected a finite number at character 1"},
    };
    for (const Case& c : cases) {
        try {
            Signal::parse(c.expression);
            ADD_FAILURE() << c.expression << " parsed";
        } catch (const SignalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
