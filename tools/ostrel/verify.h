// `ostrel check` (one verification step) and `ostrel verify` (a table of points into a report).
#pragma once

#include <string>

#include "checks.h"

namespace ostrel::tool {

// `check abs REF MEAS TOL`: the arguments as typed. Returns an ExitCode.
int runCheckAbsolute(CheckLibrary library, const std::string& reference,
                     const std::string& measured, const std::string& tolerance);
// `check proc NORM REF MEAS PERM`.
int runCheckReduced(CheckLibrary library, const std::string& normalising,
                    const std::string& reference, const std::string& measured,
                    const std::string& permissibleError);

struct VerifyOptions {
    std::string pointsPath;
    bool csv = false;
    CheckLibrary library = CheckLibrary::First;
};
int runVerify(const VerifyOptions& options);

}  // namespace ostrel::tool
