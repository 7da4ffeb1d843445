// Every export of both libraries as a host binds it: name and argument-block size in bytes (the
// stdcall "@N" of 32-bit Windows). One line an export; the bindings, the export-table check and the
// prototype check all read these lists.
#pragma once

#include <set>
#include <string>

#include "ostrel_math.h"
#include "ostrelm_math.h"

#define OSTREL_MATH_EXPORTS(X)                               \
    X(ostrel_math, ostrelMath_cod2val, 12)                   \
    X(ostrel_math, ostrelMath_translateResults, 28)          \
    X(ostrel_math, ostrelMath_translateResultsFloat, 28)     \
    X(ostrel_math, ostrelMath_transposeResults, 28)          \
    X(ostrel_math, ostrelMath_lyracod2val, 20)               \
    X(ostrel_math, ostrelMath_LYRAtranslateResults, 32)      \
    X(ostrel_math, ostrelMath_LYRAtranslateResultsFloat, 32) \
    X(ostrel_math, ostrelMath_LYRAtransposeResults, 32)      \
    X(ostrel_math, ostrelMath_povCheckValueAbs, 28)          \
    X(ostrel_math, ostrelMath_povCheckValueProc, 40)

#define OSTRELM_MATH_EXPORTS(X)                            \
    X(ostrelm_math, ostrelmMath_cod2val, 20)               \
    X(ostrelm_math, ostrelmMath_translateResults, 32)      \
    X(ostrelm_math, ostrelmMath_translateResultsFloat, 32) \
    X(ostrelm_math, ostrelmMath_transposeResults, 32)      \
    X(ostrelm_math, ostrelmMath_povCheckValueAbs, 28)      \
    X(ostrelm_math, ostrelmMath_povCheckValueProc, 40)

#define OSTREL_ALL_EXPORTS(X) OSTREL_MATH_EXPORTS(X) OSTRELM_MATH_EXPORTS(X)

// The file names of the libraries the lists name: "ostrel_math.dll", "ostrelm_math.dll".
inline std::set<std::string> libraryFileNames() {
    std::set<std::string> names;
#define OSTREL_LIBRARY_NAME(library, name, bytes) names.insert(#library ".dll");
    OSTREL_ALL_EXPORTS(OSTREL_LIBRARY_NAME)
#undef OSTREL_LIBRARY_NAME
    return names;
}
