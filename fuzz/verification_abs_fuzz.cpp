// povCheckValueAbs of both libraries for any three values: the difference and the verdict agree
// with a computation made here through the C library's own "%.6e" text and its reading back; the
// two libraries agree byte for byte; exchanging the values changes nothing; the difference is
// written only when asked for, at a 4-byte-aligned address, and nothing around it is touched.
#include <memory>

#include "fuzz_support.h"
#include "ostrel_math.h"
#include "ostrelm_math.h"

using namespace fuzzing;

namespace {

using AbsCheck = int32_t(OSTREL_CALL*)(double, double, double, double*);

// The value as it reads with seven significant digits; non-finite values are taken as they are.
double sevenDigits(double value) {
    if (!std::isfinite(value)) return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.6e", value);
    return std::strtod(text, nullptr);
}

struct Outcome {
    int32_t result;
    bool stored;
    double difference;
};

// One call with the difference going to a 4-byte-aligned slot inside a 12-byte block (or null).
Outcome run(AbsCheck check, double reference, double measured, double tolerance, bool wanted) {
    Block slot(12);
    double* at = wanted ? reinterpret_cast<double*>(slot.bytes() + 4) : nullptr;
    Outcome outcome{check(reference, measured, tolerance, at), false, 0.0};
    FUZZ_CHECK(slot.untouchedFrom(wanted ? 12 : 0));
    FUZZ_CHECK(std::memcmp(slot.bytes(), "\xA5\xA5\xA5\xA5", 4) == 0);
    if (wanted) {
        outcome.stored = true;
        std::memcpy(&outcome.difference, slot.bytes() + 4, sizeof(double));
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const double reference = pickDouble(input);
    // Often a measured value close to the reference, where the seventh digit decides.
    const double measured =
        input.ConsumeBool() ? pickDouble(input)
                            : reference * (1.0 + input.ConsumeIntegralInRange<int>(-50, 50) * 1e-8);
    const double tolerance = input.ConsumeBool()
                                 ? pickDouble(input)
                                 : std::fabs(reference - measured) *
                                       (1.0 + input.ConsumeIntegralInRange<int>(-3, 3) * 1e-9);
    const bool wanted = input.ConsumeIntegralInRange<int>(0, 3) != 0;

    const double difference = std::fabs(sevenDigits(reference) - sevenDigits(measured));
    uint64_t slackBits = 0x3FF000000044B830u;
    double slack;
    std::memcpy(&slack, &slackBits, sizeof slack);
    const bool finite =
        std::isfinite(reference) && std::isfinite(measured) && std::isfinite(tolerance);
    // Non-finite arguments cannot be judged: the check fails.
    const int32_t expected = !finite ? 1 : (tolerance * slack < difference ? 1 : 0);

    AbsCheck checks[] = {
        ostrelMath_povCheckValueAbs,
        ostrelmMath_povCheckValueAbs,
    };
    for (AbsCheck check : checks) {
        for (bool swapped : {false, true}) {
            const Outcome outcome = swapped ? run(check, measured, reference, tolerance, wanted)
                                            : run(check, reference, measured, tolerance, wanted);
            FUZZ_CHECK(outcome.result == expected);
            if (wanted) FUZZ_CHECK(sameValue(outcome.difference, difference));
        }
    }
    return 0;
}
