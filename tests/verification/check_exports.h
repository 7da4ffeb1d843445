// The libraries that export the verification checks: the check suites run against each of them.
#pragma once

#include <vector>

#include "api.h"

namespace testing_support {

using AbsCheck = decltype(&::ostrelMath_povCheckValueAbs);
using ProcCheck = decltype(&::ostrelMath_povCheckValueProc);

struct CheckExports {
    const char* prefix;
    AbsCheck abs;
    ProcCheck proc;
};

// One line a library.
inline std::vector<CheckExports> checkExports() {
    return {
        {"ostrelMath_", api().ostrelMath_povCheckValueAbs, api().ostrelMath_povCheckValueProc},
        {"ostrelmMath_", api().ostrelmMath_povCheckValueAbs, api().ostrelmMath_povCheckValueProc},
    };
}

}  // namespace testing_support
