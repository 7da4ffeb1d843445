#include "checks.h"

#include <stdexcept>

#include "ostrel_math.h"

namespace ostrel::tool {

#ifdef OSTREL_TOOL_CHECKS

bool checksAvailable() {
    return true;
}

AbsoluteOutcome checkAbsolute(double reference, double measured, double tolerance) {
    double difference = 0;
    int32_t result = ostrelMath_povCheckValueAbs(reference, measured, tolerance, &difference);
    return {result != OSTREL_CHECK_PASSES, difference};
}

ReducedOutcome checkReduced(double normalising, double reference, double measured,
                            double permissibleError) {
    // Each text takes at most 9 characters for finite arguments; the rest is headroom.
    char toleranceText[32] = {};
    char reducedErrorText[32] = {};
    int32_t result = ostrelMath_povCheckValueProc(
        normalising, reference, measured, permissibleError, toleranceText, reducedErrorText);
    // The local buffers are copied into the outcome's strings up to their first zero byte, so the
    // texts outlive this call.
    return {result != OSTREL_CHECK_PASSES, toleranceText, reducedErrorText};
}

#else

bool checksAvailable() {
    return false;
}

AbsoluteOutcome checkAbsolute(double, double, double) {
    throw std::logic_error("the verification checks are not in this build");
}
ReducedOutcome checkReduced(double, double, double, double) {
    throw std::logic_error("the verification checks are not in this build");
}

#endif

}  // namespace ostrel::tool
