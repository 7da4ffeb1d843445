// The absolute tolerance check: both values rounded to seven significant digits, their absolute
// difference, and a comparison with a slack of one part in 10^9 of the tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "check_exports.h"
#include "records.h"

using namespace testing_support;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct AbsCase {
    double reference;
    double measured;
    double tolerance;
    double difference;  // bit-exact
    int32_t result;
    const char* what;
};

const AbsCase kAbsCases[] = {
    {1.0, 1.1, 0.1, 0.10000000000000009, 0, "the slack lets 1.1 - 1 pass a tolerance of 0.1"},
    {2.5, 2.0, 0.5, 0.5, 0, "a difference equal to the tolerance passes"},
    {100, 100.0001, 0.0001, 0.00010000000000331966, 0, "above 0.0001 in double, within slack"},
    {10.0, 10.5, 0.4, 0.5, 1, "a difference above the tolerance fails"},
    {12345678, 12345670, 5, 10, 1, "12345678 rounds to 12345680"},
    {12345678, 12345670, 10, 10, 0, "the same difference against a tolerance of 10"},
    {-12345678, -12345670, 5, 10, 1, "negative values round the same way"},
    {1.0, 1.00000004, 0, 0, 0, "figures beyond the seventh are not seen"},
    {100.00004, 100.00006, 0, 0.00010000000000331966, 1, "rounding can widen a difference"},
    {1, 1, -0.1, 0, 1, "a negative tolerance fails even equal values"},
    // 1.0000015 is stored a little below the decimal tie, so it rounds down; scaling by 10^6 and
    // rounding would give 1.000002.
    {1.0000015, 1.000001, 0, 0, 0, "decimal rounding of the stored value, not scaling"},
    // Exact binary ties go to the even digit: both become 1234568.
    {1234567.5, 1234568.5, 0, 0, 0, "exact ties round to even"},
};

TEST(AbsCheck, RoundsToSevenDigitsAndCompares) {
    for (const CheckExports& library : checkExports()) {
        for (const AbsCase& c : kAbsCases) {
            SCOPED_TRACE(std::string(library.prefix) + ": " + c.what);
            // Symmetric in the two values; the difference may sit on a 4-byte boundary.
            for (const bool swapped : {false, true}) {
                Misaligned<double> difference;
                const double first = swapped ? c.measured : c.reference;
                const double second = swapped ? c.reference : c.measured;
                EXPECT_EQ(library.abs(first, second, c.tolerance, difference.get()), c.result);
                EXPECT_EQ(bitsOf(*difference), bitsOf(c.difference)) << *difference;
                EXPECT_EQ(library.abs(first, second, c.tolerance, nullptr), c.result);
            }
        }
    }
}

TEST(AbsCheck, UnjudgeableArgumentsFail) {
    struct NonFiniteCase {
        double reference, measured, tolerance, difference;
    };
    const NonFiniteCase cases[] = {
        {kInf, 5, 1, kInf}, {5, -kInf, 1, kInf}, {kInf, kInf, 1, kNaN}, {kNaN, 1, 1, kNaN},
        {1, kNaN, 1, kNaN}, {1, 1, kNaN, 0},     {1, 1, kInf, 0},       {1, 2, -kInf, 1},
    };
    for (const CheckExports& library : checkExports()) {
        for (const NonFiniteCase& c : cases) {
            SCOPED_TRACE(testing::Message() << library.prefix << " " << c.reference << ", "
                                            << c.measured << ", " << c.tolerance);
            double difference = 42;
            EXPECT_EQ(library.abs(c.reference, c.measured, c.tolerance, &difference), 1);
            if (std::isnan(c.difference))
                EXPECT_TRUE(std::isnan(difference)) << difference;
            else
                EXPECT_EQ(difference, c.difference);
        }
    }
}

#if !defined(_WIN32)
// A correct C library's "%.6e" and strtod are the definition of the rounding; the host's glibc is
// one (the Windows C run-time is not, hence native builds only). Values are drawn across the whole
// range, half of them within one unit of a decimal tie in the eighth figure.
double glibcRounded(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6e", value);
    return std::strtod(text, nullptr);
}

TEST(AbsCheck, AgreesWithACorrectCLibrary) {
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int> decade(-320, 300);
    std::uniform_int_distribution<int64_t> figures(10000000, 99999999);
    auto draw = [&](bool nearTie) {
        char text[64];
        const int64_t eight = nearTie ? figures(random) / 10 * 10 + 5 : figures(random);
        std::snprintf(text, sizeof text, "%lld.%07llde%d", static_cast<long long>(eight / 10000000),
                      static_cast<long long>(eight % 10000000), decade(random));
        double value = std::strtod(text, nullptr);
        if (nearTie && random() % 2) value = std::nextafter(value, random() % 2 ? kInf : -kInf);
        return random() % 2 ? -value : value;
    };
    for (const CheckExports& library : checkExports()) {
        for (int i = 0; i < 20000; ++i) {
            const double reference = draw(i % 2 == 0);
            const double measured = random() % 4 ? draw(i % 2 == 1) : reference * 1.0000001;
            const double expected = std::fabs(glibcRounded(reference) - glibcRounded(measured));
            double difference = 0;
            library.abs(reference, measured, 0.0, &difference);
            ASSERT_EQ(bitsOf(difference), bitsOf(expected))
                << library.prefix << " " << reference << " " << measured;
        }
    }
}
#endif

}  // namespace
