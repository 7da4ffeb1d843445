// `ostrel check` (one verification step) and `ostrel verify` (a table of points into a report).
#pragma once

#include <array>
#include <cstddef>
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
    // The error and its limit as numbers, in the limit's units (the values', or percent): what
    // a chart of the points draws. NaN where the library's text is not a number.
    double errorValue = 0;
    double limitValue = 0;
};

std::vector<PointResult> evaluatePoints(const PointsTable& table, CheckLibrary library);

// The report as the terminal table shows it, cell by cell.
struct VerificationTable {
    static constexpr size_t kColumns = 8;
    struct Row {
        std::array<std::string, kColumns> cells;
        bool fails;
        double error;  // as PointResult's errorValue and limitValue
        double limit;
    };
    std::array<std::string, kColumns> headings;
    std::array<bool, kColumns> numeric;  // right-aligned
    std::vector<Row> rows;
    size_t failed = 0;    // rows that fail
    std::string summary;  // "3 points: 2 pass, 1 fail"
};

VerificationTable reportTable(const std::vector<PointResult>& results);

struct VerifyOptions {
    std::string pointsPath;  // "-": standard input
    bool csv = false;
    std::string htmlPath;  // not empty: the report also goes there as a printable page
    CheckLibrary library = CheckLibrary::OstrelMath;
};
int runVerify(const VerifyOptions& options);

}  // namespace ostrel::tool
