// `ostrel check` (one verification step) and `ostrel verify` (a table of points into a report).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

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
    std::string htmlPath;  // not empty: the report also goes there as a printable page
    CheckLibrary library = CheckLibrary::First;
};
int runVerify(const VerifyOptions& options);

// The report as the terminal table shows it, cell by cell.
struct VerificationTable {
    static constexpr size_t kColumns = 7;
    struct Row {
        std::array<std::string, kColumns> cells;
        bool fails;
    };
    std::array<std::string, kColumns> headings;
    std::array<bool, kColumns> numeric;  // right-aligned
    std::vector<Row> rows;
    size_t failed = 0;    // rows that fail
    std::string summary;  // "3 points: 2 pass, 1 fail"
};

}  // namespace ostrel::tool
