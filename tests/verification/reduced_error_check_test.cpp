// The reduced-error check: its verdict and its two report texts, byte for byte. In the expected
// texts a middle dot stands for a space, so that widths can be counted.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "check_exports.h"

using namespace testing_support;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "··0.15" -> "  0.15".
std::string spaced(const std::string& dotted) {
    std::string text;
    for (size_t i = 0; i < dotted.size(); ++i) {
        if (dotted.compare(i, 2, "\xC2\xB7") == 0) {
            text += ' ';
            ++i;
        } else {
            text += dotted[i];
        }
    }
    return text;
}

struct Outcome {
    int32_t result;
    std::string tolerance;
    std::string error;
};

constexpr unsigned char kUntouched = 0x5A;
constexpr size_t kBufferSize = 32;

// The text up to its zero, which must fit the documented room; every byte after the zero must be
// as it was.
std::string textOf(const unsigned char (&buffer)[kBufferSize]) {
    const void* zero = std::memchr(buffer, 0, kBufferSize);
    if (zero == nullptr) {
        ADD_FAILURE() << "no terminating zero";
        return {};
    }
    const size_t length = static_cast<const unsigned char*>(zero) - buffer;
    EXPECT_LT(length, size_t{OSTREL_CHECK_TEXT_SIZE})
        << "the text does not fit its documented room";
    for (size_t i = length + 1; i < kBufferSize; ++i)
        EXPECT_EQ(buffer[i], kUntouched) << "byte " << i << " beyond the text was written";
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

// Calls the check with both buffers, then with null pointers in every combination, which must
// give the same verdict and the same text in the buffer that remains.
Outcome check(ProcCheck proc, double normalising, double reference, double measured,
              double permissible) {
    unsigned char tolerance[kBufferSize];
    unsigned char error[kBufferSize];
    std::memset(tolerance, kUntouched, sizeof tolerance);
    std::memset(error, kUntouched, sizeof error);
    auto* toleranceText = reinterpret_cast<char*>(tolerance);
    auto* errorText = reinterpret_cast<char*>(error);
    Outcome outcome;
    outcome.result = proc(normalising, reference, measured, permissible, toleranceText, errorText);
    outcome.tolerance = textOf(tolerance);
    outcome.error = textOf(error);

    EXPECT_EQ(proc(normalising, reference, measured, permissible, nullptr, nullptr),
              outcome.result);
    std::memset(error, kUntouched, sizeof error);
    EXPECT_EQ(proc(normalising, reference, measured, permissible, nullptr, errorText),
              outcome.result);
    EXPECT_EQ(textOf(error), outcome.error);
    std::memset(tolerance, kUntouched, sizeof tolerance);
    EXPECT_EQ(proc(normalising, reference, measured, permissible, toleranceText, nullptr),
              outcome.result);
    EXPECT_EQ(textOf(tolerance), outcome.tolerance);
    return outcome;
}

struct ProcCase {
    double normalising, reference, measured, permissible;
    const char* tolerance;  // dotted
    const char* error;      // dotted
    int32_t result;
};

void expectCases(const ProcCase* first, const ProcCase* last) {
    for (const CheckExports& library : checkExports()) {
        for (const ProcCase* c = first; c != last; ++c) {
            SCOPED_TRACE(testing::Message()
                         << library.prefix << "povCheckValueProc(" << c->normalising << ", "
                         << c->reference << ", " << c->measured << ", " << c->permissible << ")");
            const Outcome outcome =
                check(library.proc, c->normalising, c->reference, c->measured, c->permissible);
            EXPECT_EQ(outcome.tolerance, spaced(c->tolerance));
            EXPECT_EQ(outcome.error, spaced(c->error));
            EXPECT_EQ(outcome.result, c->result);
        }
    }
}

template <size_t N>
void expectCases(const ProcCase (&cases)[N]) {
    expectCases(cases, cases + N);
}

TEST(ProcCheck, JudgesTheRoundedFigures) {
    const ProcCase cases[] = {
        {10, 5, 5.012, 0.15, "··0.15", "···0.12", 0},
        {10, 5, 4.988, 0.15, "··0.15", "··-0.12", 0},
        {-10, 5, 5.012, 0.15, "··0.15", "··-0.12", 0},  // the sign is that of the reduced error
        {10, 5, 5.02, 0.15, "··0.15", "···0.20", 1},
        // The permissible error is first rounded to 0.16, the error to 0.16 and 0.17.
        {100, 0, 0.16, 0.155, "··0.16", "···0.16", 0},
        {100, 0, 0.165, 0.155, "··0.16", "···0.17", 1},
        {100, 0, 15, 15, "····15", "·····15", 0},  // a count equal to T passes
        {100, 0, 16, 15, "····15", "·····16", 1},
        {100, 0, -15, 15, "····15", "···-15", 0},
        {100, 0, 12.5, 15, "····15", "·····13", 0},  // half up, not to even
        {100, 50, 50.5, 1.5, "···1.5", "····0.5", 0},
        {100, 50, 49.5, 1.5, "···1.5", "··-0.5", 0},
        {100, 50, 48.5, 1.5, "···1.5", "··-1.5", 0},
        // A nonzero difference never counts as zero; an equal one does.
        {100, 0, -0.04, 1.5, "···1.5", "··-0.1", 0},
        {100, 10, 10, 0.15, "··0.15", "···0.00", 0},
        {100, 0, 5, 99.9, "···100", "······5", 0},
    };
    expectCases(cases);
}

TEST(ProcCheck, ReducesTheCountOneDigitAtATime) {
    const ProcCase cases[] = {
        {100, 0, 1.234, 0.05, "·0.050", "····1.2", 1},  // 1234 -> 123 -> 12
        {100, 0, -1.234, 0.05, "·0.050", "··-1.2", 1},
        {100, 0, 1.0449, 0.05, "·0.050", "····1.1", 1},  // 1045 -> 105 -> 11, not 10
        {100, 0, 0.995, 0.05, "·0.050", "····1.0", 1},   // 995 -> 100 -> 10
        {100, 0, 150, 15, "····15", ">100.0", 1},        // reduced into decade 1
        {100, 0, -150, 15, "····15", "> -100.0", 1},
        {1, 0, 1.5, 0.15, "··0.15", ">100.0", 1},
        {1, 0, -1.5, 0.15, "··0.15", "> -100.0", 1},
    };
    expectCases(cases);
}

TEST(ProcCheck, CountsThatDoNotFitAnI32ShowOutOfRange) {
    const ProcCase cases[] = {
        {0, 1, 2, 0.5, "··0.50", ">100.0", 1},  // infinite reduced error
        {0, 2, 1, 0.5, "··0.50", "> -100.0", 1},
        {100, 0, 2147483647.5, 15, "····15", ">100.0", 1},  // the count would be 2^31
        {100, 0, -1e300, 0.15, "··0.15", "> -100.0", 1},
        // 2^31 - 1 still counts, and its reduction must not overflow on the way to decade 8.
        {100, 0, 2147483647, 15, "····15", ">100.0", 1},
        {100, 0, -2147483647, 15, "····15", "> -100.0", 1},
    };
    expectCases(cases);
}

TEST(ProcCheck, ToleranceTextFollowsTheDecade) {
    // Equal values: the error counts 0, every check passes.
    const ProcCase cases[] = {
        {100, 1, 1, 15, "····15", "······0", 0},
        {100, 1, 1, 99.9, "···100", "······0", 0},
        {100, 1, 1, 1.5, "···1.5", "····0.0", 0},
        {100, 1, 1, 9.99, "··10.0", "····0.0", 0},
        {100, 1, 1, 0.15, "··0.15", "···0.00", 0},
        {100, 1, 1, 0.015, "·0.015", "··0.000", 0},
        {100, 1, 1, 0.0015, "0.0015", "·0.0000", 0},
        {100, 1, 1, 0.0025, "0.0025", "·0.0000", 0},
        {100, 1, 1, 0.00015, "0.00015", "·0.00000", 0},
        {100, 1, 1, 0.00025, "0.00025", "·0.00000", 0},
        {100, 1, 1, 150, "1.5e+02", "0.0e+00", 0},
        {100, 1, 1, 0.00001, "1.0e-05", "0.0e+00", 0},
        {100, 1, 1, -150, "-1.5e+02", "0.0e+00", 0},
        // Zero and negative permissible errors allow nothing: T = 0.
        {100, 0, 0.1, 0, "···0.0", "····0.1", 1},
        {100, 0, 0, 0, "···0.0", "····0.0", 0},
        {100, 0, 0.1, -0.15, "··0.00", "···0.10", 1},
        {100, 0, 0, -5e-324, "-4.9e-324", "0.0e+00", 0},  // the longest tolerance text
    };
    expectCases(cases);
}

TEST(ProcCheck, ReducedErrorTextRows) {
    const ProcCase cases[] = {
        {100, 0, 0.015, 0.015, "·0.015", "··0.015", 0},
        {100, 0, -0.015, 0.015, "·0.015", "·-0.015", 0},
        {100, 0, 0.0015, 0.0015, "0.0015", "·0.0015", 0},
        {100, 0, -0.0015, 0.0015, "0.0015", "-0.0015", 0},
        {100, 0, 0.00015, 0.00015, "0.00015", "·0.00015", 0},
        {100, 0, -0.00015, 0.00015, "0.00015", "-0.00015", 0},
        {100, 0, 0.0005, 0.00025, "0.00025", "·0.00050", 1},
        // Decade -6 and below: the error itself in exponent form.
        {100, 0, 0.000003, 0.00001, "1.0e-05", "3.0e-06", 0},
        {100, 0, -0.000003, 0.00001, "1.0e-05", "-3.0e-06", 0},
        {100, 0, 0, 0.00001, "1.0e-05", "0.0e+00", 0},
    };
    expectCases(cases);
}

// Cases the rules leave open, decided in the public header.
TEST(ProcCheck, ChosenBehaviourOfOpenCases) {
    const ProcCase cases[] = {
        // T = 100 in rows -1..-4 shows the value it rounds to, with the row's decimals.
        {100, 0, 1.0, 0.999, "··1.00", "····1.0", 0},  // count 100 = T
        {100, 0, 1.01, 0.999, "··1.00", "····1.0",
         1},  // count 101, reduced to 10 after the verdict
        {100, 1, 1, 0.0999, "·0.100", "··0.000", 0},
        {100, 1, 1, 0.00999, "0.0100", "·0.0000", 0},
        {100, 1, 1, 0.000999, "0.00100", "·0.00000", 0},
        // Decade 2 and above: the error in exponent form beside the tolerance in exponent form.
        {100, 0, 50, 150, "1.5e+02", "5.0e+01", 0},
        {100, 0, -120, 150, "1.5e+02", "-1.2e+02", 0},
        {100, 0, 200, 150, "1.5e+02", "2.0e+02", 1},
        {100, 0, 1e12, 150, "1.5e+02", ">100.0", 1},  // the count still overflows
        // A negative zero r is not negative and is its own magnitude: "%3.1e" shows its sign.
        {-100, 5, 5, 0.00001, "1.0e-05", "-0.0e+00", 0},
        {-100, 5, 5, 150, "1.5e+02", "-0.0e+00", 0},             // decade 2: the same exponent form
        {1e300, 0, -5e-324, 0.00001, "1.0e-05", "-0.0e+00", 0},  // underflows to -0; counts 1
        // A zero error counts 0 even where 10^(1-E) is infinite.
        {100, 1, 1, 1e-308, "1.0e-308", "0.0e+00", 0},
        // A reduced error that is not a number cannot be judged.
        {0, 1, 1, 0.15, "··0.15", "nan", 1},
        {100, kNaN, 1, 0.15, "··0.15", "nan", 1},
        {kNaN, 0, 1, 0.15, "··0.15", "nan", 1},
        {100, kInf, kInf, 0.15, "··0.15", "nan", 1},
        // An infinite value gives an infinite reduced error; an infinite normalising value zero.
        {100, 0, kInf, 0.15, "··0.15", ">100.0", 1},
        {100, 0, -kInf, 0.15, "··0.15", "> -100.0", 1},
        {kInf, 0, 5, 0.15, "··0.15", "···0.01", 0},
        // No decade for a permissible error that is not finite: the check fails.
        {100, 0, 0.1, kNaN, "nan", "1.0e-01", 1},
        {100, 0, 0.1, kInf, "inf", "1.0e-01", 1},
        {100, 0, -0.1, -kInf, "-inf", "-1.0e-01", 1},
        {0, 1, 2, kInf, "inf", ">100.0", 1},
        {0, 1, 1, kInf, "inf", "nan", 1},
    };
    expectCases(cases);
}

TEST(ProcCheck, OneBufferForBothTextsHoldsTheReducedErrorText) {
    for (const CheckExports& library : checkExports()) {
        char text[kBufferSize];
        EXPECT_EQ(library.proc(10, 5, 5.02, 0.15, text, text), 1) << library.prefix;
        EXPECT_STREQ(text, "   0.20") << library.prefix;
    }
}

}  // namespace
