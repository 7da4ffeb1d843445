/*
 * A host translation unit that uses every public header the way a host does: it includes them,
 * fills the records, calls the exports through their prototypes and binds them by name through
 * their PFN_ types. Compiled as C89, C99, C11, C++98 and later, and for the MSVC target, each with
 * every warning an error (see CMakeLists.txt beside it). It is checked, not run.
 */
#include "ostrel_math.h"
#include "ostrel_version.h"
#include "ostrelm_math.h"

#if defined(_WIN32) && defined(__MINGW32__)
#include <windows.h>
#else
/* The MSVC-target and native checks have no Windows SDK: a declaration of the same shape. */
typedef void* HMODULE;
typedef int(OSTREL_CALL* FARPROC)(void);
FARPROC OSTREL_CALL GetProcAddress(HMODULE module, const char* name);
#endif

#if OSTREL_VERSION_MAJOR < 1
#error "ostrel_version.h gives no version"
#endif

const char* hostVersion(void) {
    return OSTREL_VERSION_STRING;
}

int32_t hostConvert(const uint32_t* words, double* values, int32_t frameCount, char* errorText) {
    static GainPair gains[32];
    static CalibrationSet calibration;
    static ScanList scanList;
    calibration.gains = gains;
    scanList.listLength = 1;
    scanList.listA[0] = 1;
    scanList.listB[0] = 2;
    return ostrelMath_translateResults(&calibration, &scanList, NULL, words, values, frameCount,
                                       errorText);
}

int32_t hostCheck(double reference, double measured) {
    char toleranceText[OSTREL_CHECK_TEXT_SIZE];
    char reducedErrorText[OSTREL_CHECK_TEXT_SIZE];
    double difference;
    return ostrelMath_povCheckValueAbs(reference, measured, 0.1, &difference) |
           ostrelmMath_povCheckValueProc(10.0, reference, measured, 0.15, toleranceText,
                                         reducedErrorText);
}

/* Binding by name: every export into its own type, with no cast of the host's. */
struct Bound {
    PFN_ostrelMath_cod2val cod2val;
    PFN_ostrelMath_translateResults translateResults;
    PFN_ostrelMath_translateResultsFloat translateResultsFloat;
    PFN_ostrelMath_transposeResults transposeResults;
    PFN_ostrelMath_lyracod2val lyracod2val;
    PFN_ostrelMath_LYRAtranslateResults lyraTranslateResults;
    PFN_ostrelMath_LYRAtranslateResultsFloat lyraTranslateResultsFloat;
    PFN_ostrelMath_LYRAtransposeResults lyraTransposeResults;
    PFN_ostrelMath_povCheckValueAbs checkValueAbs;
    PFN_ostrelMath_povCheckValueProc checkValueProc;
    PFN_ostrelmMath_cod2val rangeCod2val;
    PFN_ostrelmMath_translateResults rangeTranslateResults;
    PFN_ostrelmMath_translateResultsFloat rangeTranslateResultsFloat;
    PFN_ostrelmMath_transposeResults rangeTransposeResults;
    PFN_ostrelmMath_povCheckValueAbs rangeCheckValueAbs;
    PFN_ostrelmMath_povCheckValueProc rangeCheckValueProc;
};

int hostBind(HMODULE first, HMODULE second, struct Bound* bound) {
    bound->cod2val = OSTREL_GET_PROC(first, ostrelMath_cod2val);
    bound->translateResults = OSTREL_GET_PROC(first, ostrelMath_translateResults);
    bound->translateResultsFloat = OSTREL_GET_PROC(first, ostrelMath_translateResultsFloat);
    bound->transposeResults = OSTREL_GET_PROC(first, ostrelMath_transposeResults);
    bound->lyracod2val = OSTREL_GET_PROC(first, ostrelMath_lyracod2val);
    bound->lyraTranslateResults = OSTREL_GET_PROC(first, ostrelMath_LYRAtranslateResults);
    bound->lyraTranslateResultsFloat = OSTREL_GET_PROC(first, ostrelMath_LYRAtranslateResultsFloat);
    bound->lyraTransposeResults = OSTREL_GET_PROC(first, ostrelMath_LYRAtransposeResults);
    bound->checkValueAbs = OSTREL_GET_PROC(first, ostrelMath_povCheckValueAbs);
    bound->checkValueProc = OSTREL_GET_PROC(first, ostrelMath_povCheckValueProc);
    bound->rangeCod2val = OSTREL_GET_PROC(second, ostrelmMath_cod2val);
    bound->rangeTranslateResults = OSTREL_GET_PROC(second, ostrelmMath_translateResults);
    bound->rangeTranslateResultsFloat = OSTREL_GET_PROC(second, ostrelmMath_translateResultsFloat);
    bound->rangeTransposeResults = OSTREL_GET_PROC(second, ostrelmMath_transposeResults);
    bound->rangeCheckValueAbs = OSTREL_GET_PROC(second, ostrelmMath_povCheckValueAbs);
    bound->rangeCheckValueProc = OSTREL_GET_PROC(second, ostrelmMath_povCheckValueProc);
    return bound->cod2val != NULL && bound->rangeCod2val != NULL;
}
