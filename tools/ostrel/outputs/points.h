// A table of verification points, read and checked as a whole before any point is evaluated: CSV
// with the columns point,check,normalising,reference,measured,limit in any order, lines starting
// with # as comments, a UTF-8 byte-order mark allowed.
#pragma once

#include <string>
#include <vector>

namespace ostrel::tool {

enum class CheckKind {
    Absolute,  // "abs": limit is the tolerance in the values' units
    Reduced,   // "proc": limit is the permissible error in percent of the normalising value
};

struct PointRow {
    int line = 0;  // in the file, from 1
    // The fields as written, for the report.
    std::string name, check, normalising, reference, measured, limit;
    CheckKind kind = CheckKind::Absolute;
    double normalisingValue = 0;  // Reduced only
    double referenceValue = 0;
    double measuredValue = 0;
    double limitValue = 0;
};

struct PointsTable {
    std::string name;  // the file as messages name it
    std::vector<PointRow> rows;
};

// Reads the table at `path` ("-": standard input). Throws ToolError (bad input) naming the file,
// the line and the field.
PointsTable readPointsTable(const std::string& path);

// A field for CSV output: quoted where it holds a comma, a quote, a line break or edge blanks.
std::string csvField(const std::string& text);

}  // namespace ostrel::tool
