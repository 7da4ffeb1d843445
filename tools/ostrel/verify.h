// `ostrel check` (one verification step) and `ostrel verify` (a table of points into a report).
#pragma once

#include <string>
#include <vector>

#include "checks.h"
#include "points.h"

namespace ostrel::tool {

// `check abs REF MEAS TOL`: the arguments as typed. Returns an ExitCode; throws ToolError.
int runCheckAbsolute(CheckLibrary library, const std::string& reference,
                     const std::string& measured, const std::string& tolerance);
// `check proc NORM REF MEAS PERM`.
int runCheckReduced(CheckLibrary library, const std::string& normalising,
                    const std::string& reference, const std::string& measured,
                    const std::string& permissibleError);

// The outcome of one point, with the texts a report shows.
struct PointResult {
    const PointRow* row = nullptr;
    bool fails = false;
    std::string error;       // the difference, or the library's reduced-error text
    std::string shownLimit;  // the tolerance as given, or the library's tolerance text
};

std::vector<PointResult> evaluatePoints(const PointsTable& table, CheckLibrary library);

struct VerifyOptions {
    std::string pointsPath;  // "-": standard input
    bool csv = false;
    CheckLibrary library = CheckLibrary::First;
};
int runVerify(const VerifyOptions& options);

}  // namespace ostrel::tool
