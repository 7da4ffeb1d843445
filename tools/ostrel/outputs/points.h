// A table of verification points, read as a stream, row after row, so that a table of any length
// takes little memory: CSV with the columns point,check,normalising,reference,measured,limit in
// any order (header names in any letter case, blanks around them allowed), lines starting with #
// as comments, rows of empty fields skipped, quoted fields that may hold line breaks.
//
// The text is UTF-8 (a byte-order mark allowed), UTF-16 with its byte-order mark, or
// Windows-1251 where the bytes are not UTF-8; anything else is refused, so that no undecoded byte
// reaches a report. The header row decides the separator: commas, semicolons or tabs. With
// commas the numbers take decimal points; with semicolons or tabs, decimal commas or decimal
// points, one of them throughout the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace ostrel::tool {

enum class CheckKind {
    Absolute,  // "abs": limit is the tolerance in the values' units
    Reduced,   // "proc": limit is the permissible error in percent of the normalising value
};

struct PointRow {
    int line = 0;  // in the file, from 1: where the row starts
    // The fields as written, for the report.
    std::string name, check, normalising, reference, measured, limit;
    CheckKind kind = CheckKind::Absolute;
    double normalisingValue = 0;  // Reduced only
    double referenceValue = 0;
    double measuredValue = 0;
    double limitValue = 0;
};

class PointsSource;

class PointsReader {
public:
    // Opens the table at `path` ("-": standard input), tells its encoding (reading it once) and
    // reads its header. Throws ToolError (bad input) naming the file, the line and the field.
    explicit PointsReader(const std::string& path);
    ~PointsReader();
    PointsReader(const PointsReader&) = delete;
    PointsReader& operator=(const PointsReader&) = delete;

    // The file as messages name it.
    const std::string& name() const { return name_; }

    // The next point into `row`; false at the end of the table. Throws ToolError (bad input)
    // naming the line and the field.
    bool next(PointRow& row);

    // Back to the first point, for a second reading of the same rows. A file is read again;
    // standard input from a pipe is held in memory for it.
    void rewind();

private:
    bool nextRecord(std::vector<std::string>& fields, int& line);
    double number(const std::string& text, const std::string& where, const char* column);

    std::string name_;
    std::unique_ptr<PointsSource> source_;
    char separator_ = ',';
    int headerLine_ = 0;
    std::vector<size_t> columnOf_;
    char decimalMark_ = 0;  // semicolon and tab tables: the mark the numbers have used
    int decimalMarkLine_ = 0;
    int line_ = 0;  // of the row being read
    std::vector<std::string> fields_;
};

// A field for CSV output: quoted where it holds a comma, a quote, a line break or edge blanks.
std::string csvField(const std::string& text);

}  // namespace ostrel::tool
