// The absolute tolerance check.
#include <bit>
#include <cmath>

#include "decimal_form.h"
#include "unaligned.h"
#include "verification_checks.h"

namespace ostrel {

namespace {

// 1.000000001 as the nearest double: a difference may exceed the tolerance by less than one part in
// 10^9 of it and still pass, which absorbs the binary representation error of decimal fractions.
constexpr double kSlack = 1.000000001;
static_assert(std::bit_cast<uint64_t>(kSlack) == 0x3FF000000044B830u);

}  // namespace

int32_t checkValueAbs(double referenceValue, double measuredValue, double tolerance,
                      double* difference) {
    // The values are compared as a report shows them, with seven significant digits.
    const double absoluteDifference =
        magnitudeOf(roundToSevenDigits(referenceValue) - roundToSevenDigits(measuredValue));
    if (difference != nullptr) storeUnaligned(difference, absoluteDifference);

    // A check with an infinite or NaN argument cannot be judged, and a check never passes what it
    // cannot judge.
    if (!std::isfinite(referenceValue) || !std::isfinite(measuredValue) ||
        !std::isfinite(tolerance))
        return OSTREL_CHECK_FAILS;
    return tolerance * kSlack < absoluteDifference ? OSTREL_CHECK_FAILS : OSTREL_CHECK_PASSES;
}

}  // namespace ostrel
