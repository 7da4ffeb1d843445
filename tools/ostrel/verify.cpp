/*
 * Runs verification checks and reports their verdicts on standard output and in the exit code. A
 * single check parses its typed figures, hands them to the chosen library and prints what comes
 * back. A table of points is read whole, evaluated row by row into PointResults, and only then
 * printed as aligned columns or CSV. The results point into the table they came from, so it must
 * outlive them.
 */
#include "verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "text.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// `name` serves only the error message. failInput throws, so the value is read only when parsing
// succeeded.
double numberArgument(std::string_view text, const std::string& name) {
    std::optional<double> value = parseFiniteNumber(text);
    if (!value) failInput(name + ": \"" + std::string(text) + "\" is not a finite decimal number");
    return *value;
}

const char* verdictText(bool fails) {
    return fails ? "fail" : "pass";
}

// The absolute check's difference as a report shows it: the check sees seven significant digits,
// so further digits are only the binary representation of the decimal figures.
std::string differenceText(double difference) {
    // For example, 10.1 - 10 is 0.09999999999999964 in binary and shows as 0.1.
    return significantText(difference, 7);
}

// Characters, not bytes, of UTF-8 text: names may hold non-ASCII letters.
size_t displayWidth(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts each character
    // once, so a two-byte Cyrillic letter adds 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Builds every cell before printing, because a column's width depends on its heading and all its
// rows.
void printTable(const std::vector<PointResult>& results) {
    const std::array<const char*, 7> headings = {"point", "check", "reference", "measured",
                                                 "limit", "error", "verdict"};
    // Numbers right-aligned, words left-aligned.
    const std::array<bool, 7> right = {false, false, true, true, true, true, false};
    std::vector<std::array<std::string, 7>> rows;
    for (const PointResult& result : results) {
        const PointRow& p = *result.row;
        bool reduced = p.kind == CheckKind::Reduced;
        // A reduced check's limit and error are percentages. The sign is added here, before the
        // widths are measured, so that it counts towards them.
        rows.push_back({p.name, p.check, p.reference, p.measured,
                        reduced ? result.shownLimit + " %" : result.shownLimit,
                        reduced ? result.error + " %" : result.error, verdictText(result.fails)});
    }
    std::array<size_t, 7> width{};
    for (size_t k = 0; k < 7; ++k) width[k] = displayWidth(headings[k]);
    for (const auto& row : rows)
        for (size_t k = 0; k < 7; ++k) width[k] = std::max(width[k], displayWidth(row[k]));
    auto printRow = [&](const std::array<std::string, 7>& cells) {
        std::string line;
        for (size_t k = 0; k < 7; ++k) {
            // Padded by hand because printf's field width counts bytes and would misalign
            // non-ASCII names. The width is the maximum over the headings and all rows, so the
            // subtraction cannot go below zero.
            std::string pad(width[k] - displayWidth(cells[k]), ' ');
            if (k > 0) line += "  ";
            // The last column gets no padding, which keeps trailing blanks off the lines.
            line += right[k] ? pad + cells[k] : (k + 1 < 7 ? cells[k] + pad : cells[k]);
        }
        std::printf("%s\n", line.c_str());
    };
    std::array<std::string, 7> headingRow;
    for (size_t k = 0; k < 7; ++k) headingRow[k] = headings[k];
    printRow(headingRow);
    for (const auto& row : rows) printRow(row);
}

// Unlike the terminal table, this has a normalising column and adds no percent sign to the limit
// and error; the check column tells which kind a row is.
void printCsv(const std::vector<PointResult>& results) {
    std::printf("point,check,normalising,reference,measured,limit,error,verdict\n");
    for (const PointResult& result : results) {
        const PointRow& p = *result.row;
        std::printf("%s,%s,%s,%s,%s,%s,%s,%s\n", csvField(p.name).c_str(), p.check.c_str(),
                    csvField(p.normalising).c_str(), csvField(p.reference).c_str(),
                    csvField(p.measured).c_str(), csvField(result.shownLimit).c_str(),
                    csvField(result.error).c_str(), verdictText(result.fails));
    }
}

}  // namespace

int runCheckAbsolute(CheckLibrary library, const std::string& reference,
                     const std::string& measured, const std::string& tolerance) {
    // C++ leaves the order in which arguments are evaluated open, so with several bad figures the
    // message names one of them, not necessarily the first.
    AbsoluteOutcome outcome =
        checkAbsolute(library, numberArgument(reference, "REF"), numberArgument(measured, "MEAS"),
                      numberArgument(tolerance, "TOL"));
    std::printf("difference: %s\nverdict: %s\n", differenceText(outcome.difference).c_str(),
                verdictText(outcome.fails));
    return outcome.fails ? kExitCheckFailed : kExitSuccess;
}

int runCheckReduced(CheckLibrary library, const std::string& normalising,
                    const std::string& reference, const std::string& measured,
                    const std::string& permissibleError) {
    ReducedOutcome outcome =
        checkReduced(library, numberArgument(normalising, "NORM"), numberArgument(reference, "REF"),
                     numberArgument(measured, "MEAS"), numberArgument(permissibleError, "PERM"));
    // The library's texts are printed untrimmed, and the quotes make any blanks at their ends
    // visible.
    std::printf("tolerance text: \"%s\"\nreduced-error text: \"%s\"\nverdict: %s\n",
                outcome.toleranceText.c_str(), outcome.reducedErrorText.c_str(),
                verdictText(outcome.fails));
    return outcome.fails ? kExitCheckFailed : kExitSuccess;
}

std::vector<PointResult> evaluatePoints(const PointsTable& table, CheckLibrary library) {
    std::vector<PointResult> results;
    for (const PointRow& row : table.rows) {
        PointResult result;
        // Stores the row's address, not a copy: the table must stay alive and its rows unmoved
        // while the results are in use.
        result.row = &row;
        if (row.kind == CheckKind::Absolute) {
            AbsoluteOutcome outcome =
                checkAbsolute(library, row.referenceValue, row.measuredValue, row.limitValue);
            result.fails = outcome.fails;
            result.error = differenceText(outcome.difference);
            // The report shows the limit as it was given, while the check above uses its parsed
            // value.
            result.shownLimit = row.limit;
        } else {
            ReducedOutcome outcome = checkReduced(library, row.normalisingValue, row.referenceValue,
                                                  row.measuredValue, row.limitValue);
            // The verdict is the library's own and is not worked out again from the texts below.
            result.fails = outcome.fails;
            // Blanks around the library's texts would count towards the column widths, so they are
            // removed for the report.
            result.error = std::string(trimmed(outcome.reducedErrorText));
            result.shownLimit = std::string(trimmed(outcome.toleranceText));
        }
        results.push_back(std::move(result));
    }
    return results;
}

int runVerify(const VerifyOptions& options) {
    PointsTable table = readPointsTable(options.pointsPath);
    // Reading and evaluation both finish before anything is printed, so an exception from either
    // leaves no partial report.
    std::vector<PointResult> results = evaluatePoints(table, options.library);
    size_t failed = static_cast<size_t>(std::count_if(
        results.begin(), results.end(), [](const PointResult& r) { return r.fails; }));
    // The summary follows the table; beside CSV it goes to stderr, keeping the CSV clean.
    if (options.csv) {
        printCsv(results);
    } else {
        printTable(results);
        std::printf("\n");
    }
    // With three points and one failure this prints "3 points: 2 pass, 1 fail".
    std::fprintf(options.csv ? stderr : stdout, "%zu points: %zu pass, %zu fail\n", results.size(),
                 results.size() - failed, failed);
    // One failing point is enough for kExitCheckFailed. Without any results the count is 0 and the
    // outcome is success.
    return failed == 0 ? kExitSuccess : kExitCheckFailed;
}

}  // namespace ostrel::tool
