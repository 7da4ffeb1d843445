/*
 * Lets the tool run either check through one call: the CheckLibrary argument picks the function,
 * and the library's result and output parameters come back as one outcome struct.
 */
#include "checks.h"

#include "ostrel_math.h"
#include "ostrelm_math.h"

namespace ostrel::tool {

const char* libraryName(CheckLibrary library) {
    return library == CheckLibrary::OstrelMath ? "ostrel_math" : "ostrelm_math";
}

AbsoluteOutcome checkAbsolute(CheckLibrary library, double reference, double measured,
                              double tolerance) {
    // The conditional needs both functions to have the same type, so their signatures must stay
    // alike.
    auto check = library == CheckLibrary::OstrelMath ? ostrelMath_povCheckValueAbs
                                                     : ostrelmMath_povCheckValueAbs;
    double difference = 0;
    int32_t result = check(reference, measured, tolerance, &difference);
    return {result != OSTREL_CHECK_PASSES, difference};
}

ReducedOutcome checkReduced(CheckLibrary library, double normalising, double reference,
                            double measured, double permissibleError) {
    auto check = library == CheckLibrary::OstrelMath ? ostrelMath_povCheckValueProc
                                                     : ostrelmMath_povCheckValueProc;
    // For finite arguments each text takes at most OSTREL_CHECK_TEXT_SIZE bytes; the rest is
    // headroom.
    char toleranceText[32] = {};
    char reducedErrorText[32] = {};
    int32_t result =
        check(normalising, reference, measured, permissibleError, toleranceText, reducedErrorText);
    // The arrays end with this call; the std::string members copy their text up to the first zero
    // byte. Any result but OSTREL_CHECK_PASSES sets `fails`.
    return {result != OSTREL_CHECK_PASSES, toleranceText, reducedErrorText};
}

}  // namespace ostrel::tool
