#include "verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_stream.h"
#include "checks.h"
#include "exit_codes.h"
#include "report_html.h"
#include "text.h"

namespace ostrel::tool {

namespace {

struct InputError {
    std::string message;
};

double numberArgument(std::string_view text, const std::string& name) {
    std::optional<double> value = parseFiniteNumber(text);
    if (!value)
        throw InputError{name + ": \"" + std::string(text) + "\" is not a finite decimal number"};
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

int reportInputError(const InputError& error) {
    std::fprintf(stderr, "ostrel: %s\n", error.message.c_str());
    return kExitBadInput;
}

// One row of a points table and its outcome.
struct Point {
    std::string name, check, normalising, reference, measured, limit;
    std::string error;       // the difference, or the reduced-error text
    std::string shownLimit;  // the tolerance as given, or the library's tolerance text
    bool fails = false;
};

// The fields of one CSV line: commas separate, double quotes enclose a field that holds commas or
// quotes, and a doubled quote inside stands for one.
std::optional<std::vector<std::string>> csvFields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && trimmed(fields.back()).empty()) {
            fields.back().clear();
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    for (auto& field : fields) field = std::string(trimmed(field));
    return fields;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos && text == std::string(trimmed(text)))
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

constexpr std::array<const char*, 6> kColumns = {"point",     "check",    "normalising",
                                                 "reference", "measured", "limit"};

std::vector<Point> readPoints(const std::string& path, CheckLibrary library) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw InputError{path + ": cannot be read: a folder, not a file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError{path + ": cannot be read"};
    std::vector<Point> points;
    std::array<int, kColumns.size()> columnOf{};
    bool haveHeader = false;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::string where = path + ": line " + std::to_string(lineNumber);
        std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        auto fields = csvFields(content);
        if (!fields) throw InputError{where + ": a quoted field is not closed"};
        if (!haveHeader) {
            for (size_t k = 0; k < kColumns.size(); ++k) {
                auto it = std::find(fields->begin(), fields->end(), kColumns[k]);
                if (it == fields->end())
                    throw InputError{where + ": the header has no column \"" +
                                     std::string(kColumns[k]) +
                                     "\" (wanted: point,check,normalising,reference,measured,"
                                     "limit)"};
                columnOf[k] = static_cast<int>(it - fields->begin());
            }
            haveHeader = true;
            continue;
        }
        auto field = [&](size_t k) -> const std::string& {
            static const std::string empty;
            size_t column = static_cast<size_t>(columnOf[k]);
            return column < fields->size() ? (*fields)[column] : empty;
        };
        Point point{field(0), field(1), field(2), field(3), field(4), field(5), {}, {}, false};
        auto numberField = [&](size_t k) {
            if (field(k).empty())
                throw InputError{where + ": field \"" + kColumns[k] + "\" is empty"};
            return numberArgument(field(k), where + ": field \"" + kColumns[k] + "\"");
        };
        double reference = numberField(3);
        double measured = numberField(4);
        double limit = numberField(5);
        if (point.check == "abs") {
            AbsoluteOutcome outcome = checkAbsolute(library, reference, measured, limit);
            point.fails = outcome.fails;
            point.error = differenceText(outcome.difference);
            point.shownLimit = point.limit;
        } else if (point.check == "proc") {
            ReducedOutcome outcome =
                checkReduced(library, numberField(2), reference, measured, limit);
            point.fails = outcome.fails;
            point.error = std::string(trimmed(outcome.reducedErrorText));
            point.shownLimit = std::string(trimmed(outcome.toleranceText));
        } else {
            throw InputError{where + ": field \"check\": \"" + point.check +
                             "\" is neither \"abs\" nor \"proc\""};
        }
        points.push_back(std::move(point));
    }
    if (!haveHeader || points.empty()) throw InputError{path + ": holds no verification point"};
    return points;
}

// Characters, not bytes, of UTF-8 text: names may hold non-ASCII letters.
size_t displayWidth(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

VerificationTable tableOf(const std::vector<Point>& points) {
    VerificationTable table;
    table.headings = {"point", "check", "reference", "measured", "limit", "error", "verdict"};
    // Numbers right-aligned, words left-aligned.
    table.numeric = {false, false, true, true, true, true, false};
    for (const Point& p : points) {
        std::string limit = p.check == "proc" ? p.shownLimit + " %" : p.shownLimit;
        std::string error = p.check == "proc" ? p.error + " %" : p.error;
        table.rows.push_back(
            {{p.name, p.check, p.reference, p.measured, limit, error, verdictText(p.fails)},
             p.fails});
        if (p.fails) ++table.failed;
    }
    table.summary = std::to_string(points.size()) +
                    " points: " + std::to_string(points.size() - table.failed) + " pass, " +
                    std::to_string(table.failed) + " fail";
    return table;
}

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
            std::string pad(width[k] - displayWidth(cells[k]), ' ');
            if (k > 0) line += "  ";
            line +=
                table.numeric[k] ? pad + cells[k] : (k + 1 < kColumns ? cells[k] + pad : cells[k]);
        }
        std::printf("%s\n", line.c_str());
    };
    printRow(table.headings);
    for (const auto& row : table.rows) printRow(row.cells);
}

void printCsv(const std::vector<Point>& points) {
    std::printf("point,check,normalising,reference,measured,limit,error,verdict\n");
    for (const Point& p : points) {
        std::printf("%s,%s,%s,%s,%s,%s,%s,%s\n", csvField(p.name).c_str(), p.check.c_str(),
                    csvField(p.normalising).c_str(), csvField(p.reference).c_str(),
                    csvField(p.measured).c_str(), csvField(p.shownLimit).c_str(),
                    csvField(p.error).c_str(), verdictText(p.fails));
    }
}

}  // namespace

int runCheckAbsolute(CheckLibrary library, const std::string& reference,
                     const std::string& measured, const std::string& tolerance) {
    try {
        AbsoluteOutcome outcome =
            checkAbsolute(library, numberArgument(reference, "REF"),
                          numberArgument(measured, "MEAS"), numberArgument(tolerance, "TOL"));
        std::printf("difference: %s\nverdict: %s\n", differenceText(outcome.difference).c_str(),
                    verdictText(outcome.fails));
        return outcome.fails ? kExitCheckFailed : kExitSuccess;
    } catch (const InputError& error) {
        return reportInputError(error);
    }
}

int runCheckReduced(CheckLibrary library, const std::string& normalising,
                    const std::string& reference, const std::string& measured,
                    const std::string& permissibleError) {
    try {
        ReducedOutcome outcome = checkReduced(
            library, numberArgument(normalising, "NORM"), numberArgument(reference, "REF"),
            numberArgument(measured, "MEAS"), numberArgument(permissibleError, "PERM"));
        std::printf("tolerance text: \"%s\"\nreduced-error text: \"%s\"\nverdict: %s\n",
                    outcome.toleranceText.c_str(), outcome.reducedErrorText.c_str(),
                    verdictText(outcome.fails));
        return outcome.fails ? kExitCheckFailed : kExitSuccess;
    } catch (const InputError& error) {
        return reportInputError(error);
    }
}

int runVerify(const VerifyOptions& options) {
    try {
        if (sameFile(options.htmlPath, options.pointsPath))
            throw InputError{options.htmlPath + ": is an input of this verification"};
        std::vector<Point> points = readPoints(options.pointsPath, options.library);
        VerificationTable table = tableOf(points);
        // The summary follows the table; beside CSV it goes to stderr, keeping the CSV clean.
        if (options.csv) {
            printCsv(points);
        } else {
            printTable(table);
            std::printf("\n");
        }
        std::fprintf(options.csv ? stderr : stdout, "%s\n", table.summary.c_str());
        if (!options.htmlPath.empty()) {
            std::fflush(stdout);
            writeReportPage(options.htmlPath, options.pointsPath, libraryName(options.library),
                            table);
        }
        return table.failed == 0 ? kExitSuccess : kExitCheckFailed;
    } catch (const InputError& error) {
        return reportInputError(error);
    } catch (const ConvertFailure& failure) {
        std::fprintf(stderr, "ostrel: %s\n", failure.message.c_str());
        return failure.code;
    }
}

}  // namespace ostrel::tool
