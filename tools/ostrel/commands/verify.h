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
    bool fails = false;
    std::string error;       // the difference, or the library's reduced-error text
    std::string shownLimit;  // the tolerance as given, or the library's tolerance text
    // The error and its limit as numbers, in the limit's units (the values', or percent): what
    // a chart of the points draws. NaN where the library's text is not a number.
    double errorValue = 0;
    double limitValue = 0;
};

PointResult evaluatePoint(const PointRow& row, CheckLibrary library);

// The rows a verification page holds at most: a table beyond them is reported whole on the
// terminal (or as CSV), and the page says that it shows only its first rows.
inline constexpr size_t kPageRows = 10000;

// The report as the terminal table shows it, cell by cell: every point counted, the first
// kPageRows kept for a page.
struct VerificationTable {
    static constexpr size_t kColumns = 8;
    using Cells = std::array<std::string, kColumns>;
    struct Row {
        Cells cells;
        bool fails;
        double error;  // as PointResult's errorValue and limitValue
        double limit;
    };
    Cells headings = {"point",    "check", "normalising", "reference",
                      "measured", "limit", "error",       "verdict"};
    std::array<bool, kColumns> numeric = {false, false, true, true,
                                          true,  true,  true, false};  // right-aligned
    std::vector<Row> rows;                 // the first kPageRows, where a page is written
    std::array<size_t, kColumns> width{};  // in characters, the headings' included
    size_t points = 0;
    size_t failed = 0;    // points that fail
    std::string summary;  // "3 points: 2 pass, 1 fail"
};

struct VerifyOptions {
    std::string pointsPath;  // "-": standard input
    bool csv = false;
    std::string htmlPath;  // not empty: the report also goes there as a printable page
    CheckLibrary library = CheckLibrary::OstrelMath;
};
int runVerify(const VerifyOptions& options);

}  // namespace ostrel::tool
