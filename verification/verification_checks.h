// The verification checks, shared by both libraries: each library defines its exports with
// OSTREL_DEFINE_VERIFICATION_CHECKS and its own prefix. ostrel_verification.h documents them.
#pragma once

#include "ostrel_verification.h"

namespace ostrel {

int32_t checkValueAbs(double referenceValue, double measuredValue, double tolerance,
                      double* difference);

int32_t checkValueProc(double normalisingValue, double referenceValue, double measuredValue,
                       double permissibleError, char* toleranceText, char* reducedErrorText);

}  // namespace ostrel

// Defines the two stdcall exports of one library under `prefix`, as its public header declares
// them.
#define OSTREL_DEFINE_VERIFICATION_CHECKS(prefix)                                             \
    OSTREL_API int32_t OSTREL_CALL prefix##povCheckValueAbs(                                  \
        double referenceValue, double measuredValue, double tolerance, double* difference) {  \
        return ::ostrel::checkValueAbs(referenceValue, measuredValue, tolerance, difference); \
    }                                                                                         \
    OSTREL_API int32_t OSTREL_CALL prefix##povCheckValueProc(                                 \
        double normalisingValue, double referenceValue, double measuredValue,                 \
        double permissibleError, char* toleranceText, char* reducedErrorText) {               \
        return ::ostrel::checkValueProc(normalisingValue, referenceValue, measuredValue,      \
                                        permissibleError, toleranceText, reducedErrorText);   \
    }                                                                                         \
    static_assert(true, "a use of the macro ends with a semicolon")
