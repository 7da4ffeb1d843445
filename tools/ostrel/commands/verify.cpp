/*
 * Runs single verification checks and whole tables of points through the chosen check library, and
 * reports them as text, CSV or a printable page. For a table, runVerify() reads the points,
 * evaluatePoints() asks the library for each verdict, and reportTable() turns the results into the
 * cells that both the terminal table and the page show; CSV is printed from the results directly.
 * The verdicts come from the library alone, and the code here only formats them. A failed check is
 * not an exception but an exit code of its own, while unusable input throws.
 */
#include "verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "inputs.h"
#include "output_file.h"
#include "text.h"
#include "tool_error.h"
#include "verification_page.h"

namespace ostrel::tool {

namespace {

// `name` is the argument's name in the command's usage, so the message tells which of several
// numbers was unusable.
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
    return significantText(difference, 7);
}

// Characters, not bytes, of UTF-8 text: names may hold non-ASCII letters.
size_t displayWidth(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is the two bytes C3
    // A9, of which only C3 counts, so the width is 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Works in two passes: the first finds the widest cell of each column, headings included, and the
// second prints with those widths.
void printTable(const VerificationTable& table) {
    constexpr size_t kColumns = VerificationTable::kColumns;
    std::array<size_t, kColumns> width{};
    for (size_t k = 0; k < kColumns; ++k) width[k] = displayWidth(table.headings[k]);
    for (const auto& row : table.rows)
        for (size_t k = 0; k < kColumns; ++k)
            width[k] = std::max(width[k], displayWidth(row.cells[k]));
    auto printRow = [&](const std::array<std::string, kColumns>& cells) {
        std::string line;
        for (size_t k = 0; k < kColumns; ++k) {
            // The width is the maximum over all cells of the column, so this subtraction cannot go
            // below zero. Padding is built by hand because printf's field width counts bytes and
            // would misalign non-ASCII names.
            std::string pad(width[k] - displayWidth(cells[k]), ' ');
            if (k > 0) line += "  ";
            // Numeric cells are padded in front and others behind, except in the last column,
            // where padding would only leave spaces at the line's end.
            line +=
                table.numeric[k] ? pad + cells[k] : (k + 1 < kColumns ? cells[k] + pad : cells[k]);
        }
        std::printf("%s\n", line.c_str());
    };
    printRow(table.headings);
    for (const auto& row : table.rows) printRow(row.cells);
}

// Prints error and limit without the percent sign that reportTable() adds for reduced checks, so
// the fields stay plain figures; the check column tells the unit.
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

// The verdict decides the exit code as well as the printed line, so a script can branch on it
// without reading the output.
int runCheckAbsolute(CheckLibrary library, const std::string& reference,
                     const std::string& measured, const std::string& tolerance) {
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
    // The library's texts are printed in quotes and untrimmed, which makes padding in them
    // visible; evaluatePoints() trims the same texts for its table.
    std::printf("tolerance text: \"%s\"\nreduced-error text: \"%s\"\nverdict: %s\n",
                outcome.toleranceText.c_str(), outcome.reducedErrorText.c_str(),
                verdictText(outcome.fails));
    return outcome.fails ? kExitCheckFailed : kExitSuccess;
}

// Results keep the order of the table's rows.
std::vector<PointResult> evaluatePoints(const PointsTable& table, CheckLibrary library) {
    std::vector<PointResult> results;
    for (const PointRow& row : table.rows) {
        PointResult result;
        // Points into `table`, so the table must outlive the results and its rows must not be
        // moved meanwhile.
        result.row = &row;
        if (row.kind == CheckKind::Absolute) {
            AbsoluteOutcome outcome =
                checkAbsolute(library, row.referenceValue, row.measuredValue, row.limitValue);
            result.fails = outcome.fails;
            result.error = differenceText(outcome.difference);
            // An absolute check shows the limit as the points table wrote it, whereas a reduced
            // check shows the library's own tolerance text.
            result.shownLimit = row.limit;
        } else {
            ReducedOutcome outcome = checkReduced(library, row.normalisingValue, row.referenceValue,
                                                  row.measuredValue, row.limitValue);
            result.fails = outcome.fails;
            result.error = std::string(trimmed(outcome.reducedErrorText));
            result.shownLimit = std::string(trimmed(outcome.toleranceText));
        }
        results.push_back(std::move(result));
    }
    return results;
}

VerificationTable reportTable(const std::vector<PointResult>& results) {
    VerificationTable table;
    table.headings = {"point", "check", "reference", "measured", "limit", "error", "verdict"};
    // Numbers right-aligned, words left-aligned.
    table.numeric = {false, false, true, true, true, true, false};
    for (const PointResult& result : results) {
        const PointRow& p = *result.row;
        // Reduced checks compare percentages, so their limit and error get a " %"; absolute ones
        // stay in the units of the values.
        bool reduced = p.kind == CheckKind::Reduced;
        table.rows.push_back(
            {{p.name, p.check, p.reference, p.measured,
              reduced ? result.shownLimit + " %" : result.shownLimit,
              reduced ? result.error + " %" : result.error, verdictText(result.fails)},
             result.fails});
        if (result.fails) ++table.failed;
    }
    // Passes are what the failures leave: three points with one failure read "3 points: 2 pass, 1
    // fail".
    table.summary = std::to_string(results.size()) +
                    " points: " + std::to_string(results.size() - table.failed) + " pass, " +
                    std::to_string(table.failed) + " fail";
    return table;
}

int runVerify(const VerifyOptions& options) {
    // The page's output is opened first, so that a name it cannot take fails before the report.
    std::optional<OutputFile> page;
    if (!options.htmlPath.empty()) {
        if (options.htmlPath == "-")
            failInput(
                "--html -: standard output carries the terminal report; name a file for "
                "the page");
        // Must precede the opening of the page, since an output named like the points file would
        // replace the input before it is read.
        refuseOutputOverInputs(options.htmlPath, {&options.pointsPath}, "verification");
        page.emplace(options.htmlPath, false);
    }
    PointsTable points = readPointsTable(options.pointsPath);
    std::vector<PointResult> results = evaluatePoints(points, options.library);
    VerificationTable table = reportTable(results);
    // The summary follows the table; beside CSV it goes to stderr, keeping the CSV clean.
    if (options.csv) {
        printCsv(results);
    } else {
        printTable(table);
        std::printf("\n");
    }
    std::fprintf(options.csv ? stderr : stdout, "%s\n", table.summary.c_str());
    if (page) {
        // Pushes the report out before the page is written, so that it is complete on the terminal
        // even if writing the page throws.
        std::fflush(stdout);
        writeReportPage(*page, options.pointsPath, options.library, table);
        page->commit();
    }
    // Reached after the page is committed, so failing points still leave a full page and change
    // only the exit code.
    return table.failed == 0 ? kExitSuccess : kExitCheckFailed;
}

}  // namespace ostrel::tool
