#include "points.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "inputs.h"
#include "text.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

constexpr std::array<const char*, 6> kColumns = {"point",     "check",    "normalising",
                                                 "reference", "measured", "limit"};
constexpr const char* kColumnList = "point,check,normalising,reference,measured,limit";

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

// A header written with another separator, as spreadsheet programs do in some locales.
void refuseOtherSeparator(std::string_view header, const std::string& where) {
    if (header.find(',') != std::string_view::npos) return;
    if (header.find(';') != std::string_view::npos)
        failInput(where +
                  ": the columns are separated by semicolons (;); the table needs commas: " +
                  kColumnList);
    if (header.find('\t') != std::string_view::npos)
        failInput(where +
                  ": the columns are separated by tabs; the table needs commas: " + kColumnList);
}

double numberField(const std::string& text, const std::string& where, const char* column) {
    std::string field = where + ": field \"" + column + "\"";
    if (text.empty()) failInput(field + " is empty");
    std::optional<double> value = parseFiniteNumber(text);
    if (!value) failInput(field + ": \"" + text + "\" is not a finite decimal number");
    return *value;
}

}  // namespace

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

PointsTable readPointsTable(const std::string& path) {
    PointsTable table;
    table.name = inputName(path);
    std::string text = readInputText(path);
    std::string_view rest = text;
    // "CSV UTF-8" as spreadsheet programs save it starts with a byte-order mark.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);

    std::array<size_t, kColumns.size()> columnOf{};
    bool haveHeader = false;
    for (int lineNumber = 1; !rest.empty(); ++lineNumber) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::string where = table.name + ": line " + std::to_string(lineNumber);
        std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        auto fields = csvFields(content);
        if (!fields) failInput(where + ": a quoted field is not closed");
        if (!haveHeader) {
            for (size_t k = 0; k < kColumns.size(); ++k) {
                auto it = std::find(fields->begin(), fields->end(), kColumns[k]);
                if (it == fields->end()) {
                    refuseOtherSeparator(content, where);
                    failInput(where + ": the header has no column \"" + kColumns[k] +
                              "\" (wanted: " + kColumnList + ")");
                }
                columnOf[k] = static_cast<size_t>(it - fields->begin());
            }
            haveHeader = true;
            continue;
        }
        auto field = [&](size_t k) {
            return columnOf[k] < fields->size() ? (*fields)[columnOf[k]] : std::string();
        };
        PointRow row;
        row.line = lineNumber;
        row.name = field(0);
        row.check = field(1);
        row.normalising = field(2);
        row.reference = field(3);
        row.measured = field(4);
        row.limit = field(5);
        row.referenceValue = numberField(row.reference, where, kColumns[3]);
        row.measuredValue = numberField(row.measured, where, kColumns[4]);
        row.limitValue = numberField(row.limit, where, kColumns[5]);
        if (row.check == "abs") {
            row.kind = CheckKind::Absolute;
        } else if (row.check == "proc") {
            row.kind = CheckKind::Reduced;
            row.normalisingValue = numberField(row.normalising, where, kColumns[2]);
        } else {
            failInput(where + ": field \"check\": \"" + row.check +
                      "\" is neither \"abs\" nor \"proc\"");
        }
        table.rows.push_back(std::move(row));
    }
    if (!haveHeader || table.rows.empty()) failInput(table.name + ": holds no verification point");
    return table;
}

}  // namespace ostrel::tool
