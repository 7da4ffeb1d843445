#include "verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "inputs.h"
#include "output_file.h"
#include "text.h"
#include "tool_error.h"
#include "verification_page.h"

namespace ostrel::tool {

namespace {

double numberArgument(std::string_view text, const std::string& name) {
    std::optional<double> value = parseFiniteNumber(text);
    if (!value) failInput(name + ": \"" + std::string(text) + "\" is not a finite decimal number");
    return *value;
}

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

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
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void printRow(const VerificationTable& table, const VerificationTable::Cells& cells) {
    constexpr size_t kColumns = VerificationTable::kColumns;
    std::string line;
    for (size_t k = 0; k < kColumns; ++k) {
        std::string pad(table.width[k] - displayWidth(cells[k]), ' ');
        if (k > 0) line += "  ";
        line += table.numeric[k] ? pad + cells[k] : (k + 1 < kColumns ? cells[k] + pad : cells[k]);
    }
    std::printf("%s\n", line.c_str());
}

void printCsvRow(const PointRow& p, const PointResult& result) {
    std::printf("%s,%s,%s,%s,%s,%s,%s,%s\n", csvField(p.name).c_str(), p.check.c_str(),
                csvField(p.normalising).c_str(), csvField(p.reference).c_str(),
                csvField(p.measured).c_str(), csvField(result.shownLimit).c_str(),
                csvField(result.error).c_str(), verdictText(result.fails));
}

VerificationTable::Cells reportCells(const PointRow& p, const PointResult& result) {
    bool reduced = p.kind == CheckKind::Reduced;
    return {p.name,
            p.check,
            p.normalising,
            p.reference,
            p.measured,
            reduced ? result.shownLimit + " %" : result.shownLimit,
            reduced ? result.error + " %" : result.error,
            verdictText(result.fails)};
}

// The first reading: every point checked and evaluated before anything is reported, for the
// column widths, the summary and the page's rows; no row is kept beyond those.
VerificationTable surveyPoints(PointsReader& points, CheckLibrary library, bool forPage) {
    VerificationTable table;
    for (size_t k = 0; k < VerificationTable::kColumns; ++k)
        table.width[k] = displayWidth(table.headings[k]);
    PointRow row;
    while (points.next(row)) {
        PointResult result = evaluatePoint(row, library);
        VerificationTable::Cells cells = reportCells(row, result);
        for (size_t k = 0; k < VerificationTable::kColumns; ++k)
            table.width[k] = std::max(table.width[k], displayWidth(cells[k]));
        ++table.points;
        if (result.fails) ++table.failed;
        if (forPage && table.rows.size() < kPageRows)
            table.rows.push_back(
                {std::move(cells), result.fails, result.errorValue, result.limitValue});
    }
    if (table.points == 0) failInput(points.name() + ": holds no verification point");
    table.summary = std::to_string(table.points) +
                    " points: " + std::to_string(table.points - table.failed) + " pass, " +
                    std::to_string(table.failed) + " fail";
    return table;
}

}  // namespace

int runCheckAbsolute(CheckLibrary library, const std::string& reference,
                     const std::string& measured, const std::string& tolerance) {
    AbsoluteOutcome outcome =
        checkAbsolute(library, numberArgument(reference, "REF"), numberArgument(measured, "MEAS"),
                      numberArgument(tolerance, "TOL"));
    // The library's difference exactly; the report's table rounds it to what the check sees.
    std::printf("difference: %s\nverdict: %s\n", shortestText(outcome.difference).c_str(),
                verdictText(outcome.fails));
    return outcome.fails ? kExitCheckFailed : kExitSuccess;
}

int runCheckReduced(CheckLibrary library, const std::string& normalising,
                    const std::string& reference, const std::string& measured,
                    const std::string& permissibleError) {
    ReducedOutcome outcome =
        checkReduced(library, numberArgument(normalising, "NORM"), numberArgument(reference, "REF"),
                     numberArgument(measured, "MEAS"), numberArgument(permissibleError, "PERM"));
    std::printf("tolerance text: \"%s\"\nreduced-error text: \"%s\"\nverdict: %s\n",
                outcome.toleranceText.c_str(), outcome.reducedErrorText.c_str(),
                verdictText(outcome.fails));
    return outcome.fails ? kExitCheckFailed : kExitSuccess;
}

PointResult evaluatePoint(const PointRow& row, CheckLibrary library) {
    PointResult result;
    if (row.kind == CheckKind::Absolute) {
        AbsoluteOutcome outcome =
            checkAbsolute(library, row.referenceValue, row.measuredValue, row.limitValue);
        result.fails = outcome.fails;
        result.error = differenceText(outcome.difference);
        result.shownLimit = row.limit;
        result.errorValue = outcome.difference;
    } else {
        ReducedOutcome outcome = checkReduced(library, row.normalisingValue, row.referenceValue,
                                              row.measuredValue, row.limitValue);
        result.fails = outcome.fails;
        result.error = std::string(trimmed(outcome.reducedErrorText));
        result.shownLimit = std::string(trimmed(outcome.toleranceText));
        result.errorValue = parseFiniteNumber(result.error).value_or(kNotANumber);
    }
    result.limitValue = row.limitValue;
    return result;
}

int runVerify(const VerifyOptions& options) {
    // The page's output is opened first, so that a name it cannot take fails before the report.
    std::optional<OutputFile> page;
    if (!options.htmlPath.empty()) {
        if (options.htmlPath == "-")
            failInput(
                "--html -: standard output carries the terminal report; name a file for "
                "the page");
        refuseOutputOverInputs(options.htmlPath, {&options.pointsPath}, "verification");
        page.emplace(options.htmlPath, false);
    }
    // The table is read twice: checked whole first, so that a bad row stops the run before any
    // report, then reported row after row; memory holds a row at a time, and a page's rows.
    PointsReader points(options.pointsPath);
    VerificationTable table = surveyPoints(points, options.library, page.has_value());
    points.rewind();
    if (options.csv)
        std::printf("point,check,normalising,reference,measured,limit,error,verdict\n");
    else
        printRow(table, table.headings);
    PointRow row;
    while (points.next(row)) {
        PointResult result = evaluatePoint(row, options.library);
        if (options.csv)
            printCsvRow(row, result);
        else
            printRow(table, reportCells(row, result));
    }
    // The summary follows the table; beside CSV it goes to stderr, as one of the tool's messages,
    // keeping the CSV clean.
    if (options.csv) {
        std::fprintf(stderr, "ostrel: %s\n", table.summary.c_str());
    } else {
        std::printf("\n%s\n", table.summary.c_str());
    }
    if (page) {
        std::fflush(stdout);
        writeReportPage(*page, options.pointsPath, options.library, table);
        page->commit();
    }
    return table.failed == 0 ? kExitSuccess : kExitCheckFailed;
}

}  // namespace ostrel::tool
