#include "verification_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "html_parts.h"
#include "text.h"

namespace ostrel::tool {

namespace {

// A point's error as a share of its limit: 1 on the limit. Infinite for an error beyond a zero
// limit, NaN when the error is not a number.
double shareOfLimit(const VerificationTable::Row& row) {
    const double error = std::fabs(row.error);
    const double limit = std::fabs(row.limit);
    if (std::isnan(error)) return error;
    if (limit == 0) return error == 0 ? 0 : std::numeric_limits<double>::infinity();
    return error / limit;
}

std::string svgNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Every point's error against its limit, one bar a point in the table's order, the limit as a
// line, failing points red with a cross. Drawn as SVG in the page: it prints and needs no script.
std::string errorChart(const VerificationTable& table) {
    constexpr double kLabelWidth = 110, kPlotWidth = 240, kRowHeight = 22, kTop = 34, kBottom = 26;
    double largest = 0;
    for (const auto& row : table.rows) {
        const double share = shareOfLimit(row);
        if (std::isfinite(share)) largest = std::max(largest, share);
    }
    // Half-limit steps up to a little past the largest error, at least to 1.5 limits and at most
    // to 3: bars beyond are cut and end in an arrow.
    const double scaleEnd = std::clamp(std::ceil(largest * 1.1 * 2) / 2, 1.5, 3.0);
    const double height = kTop + kRowHeight * static_cast<double>(table.rows.size()) + kBottom;
    const double width = kLabelWidth + kPlotWidth + 40;
    auto xOf = [&](double share) { return kLabelWidth + kPlotWidth * share / scaleEnd; };

    std::string svg = "<figure class=\"errors\" id=\"error-chart\">\n<svg role=\"img\" width=\"" +
                      svgNumber(width) + "\" height=\"" + svgNumber(height) + "\" viewBox=\"0 0 " +
                      svgNumber(width) + " " + svgNumber(height) +
                      "\" aria-labelledby=\"error-chart-title\">\n"
                      "<title id=\"error-chart-title\">Each point's error against its "
                      "limit</title>\n";
    const double plotBottom = height - kBottom;
    for (double share = 0; share <= scaleEnd + 1e-9; share += 0.5) {
        const std::string x = svgNumber(xOf(share));
        svg += "<line class=\"grid\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
               svgNumber(kTop - 4) + "\" y2=\"" + svgNumber(plotBottom) +
               "\"/><text class=\"tick\" x=\"" + x + "\" y=\"" + svgNumber(plotBottom + 16) +
               "\">" + std::to_string(static_cast<int>(std::lround(share * 100))) + " %</text>\n";
    }
    const std::string limitX = svgNumber(xOf(1));
    svg += "<line class=\"limit\" x1=\"" + limitX + "\" x2=\"" + limitX + "\" y1=\"" +
           svgNumber(kTop - 10) + "\" y2=\"" + svgNumber(plotBottom) +
           "\"/><text class=\"limit\" x=\"" + limitX + "\" y=\"" + svgNumber(kTop - 14) +
           "\">limit</text>\n";
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const VerificationTable::Row& row = table.rows[i];
        const double share = shareOfLimit(row);
        const double y = kTop + kRowHeight * static_cast<double>(i);
        const std::string name = htmlText(row.cells[0]);
        const std::string& error = row.cells[6];
        const std::string& limit = row.cells[5];
        svg += std::string("<g class=\"point ") + (row.fails ? "fail" : "pass") +
               "\" data-share=\"" + (std::isnan(share) ? "" : jsonNumber(share)) + "\"><title>" +
               name + ": error " + htmlText(error) + ", limit " + htmlText(limit) + ", " +
               (row.fails ? "fails" : "passes") + "</title>\n<text class=\"name\" x=\"" +
               svgNumber(kLabelWidth - 8) + "\" y=\"" + svgNumber(y + 15) + "\">" + name +
               "</text>";
        if (!std::isnan(share)) {
            const bool cut = share > scaleEnd;
            const double end = xOf(std::min(share, scaleEnd));
            svg += "<rect x=\"" + svgNumber(kLabelWidth) + "\" y=\"" + svgNumber(y + 4) +
                   "\" width=\"" + svgNumber(end - kLabelWidth) + "\" height=\"" +
                   svgNumber(kRowHeight - 8) + "\"/>";
            if (cut)
                svg += "<path class=\"cut\" d=\"M" + svgNumber(end) + " " + svgNumber(y + 2) +
                       "l8 " + svgNumber(kRowHeight / 2 - 2) + "l-8 " +
                       svgNumber(kRowHeight / 2 - 2) + "z\"/>";
            if (row.fails)
                svg += "<text class=\"mark\" x=\"" + svgNumber(end + (cut ? 12 : 4)) + "\" y=\"" +
                       svgNumber(y + 16) + "\">\u2715</text>";
        }
        svg += "</g>\n";
    }
    svg +=
        "</svg>\n<figcaption>Error as a share of the point's limit (the absolute difference "
        "against the tolerance, the reduced error against the permissible error); failing "
        "points in red, marked \u2715.</figcaption>\n</figure>\n";
    return svg;
}

}  // namespace

void writeReportPage(OutputFile& output, const std::string& pointsPath, CheckLibrary library,
                     const VerificationTable& table) {
    const std::string pointsName = fileName(pointsPath);
    std::string page = pageStart("Verification report - " + pointsName, false);
    page += "<header>\n<h1>Verification report</h1>\n<dl class=\"inputs\">\n<dt>Points</dt><dd>" +
            htmlText(pointsName);
    std::string written = modificationTime(pointsPath);
    if (!written.empty()) page += ", written " + written;
    page += "</dd>\n<dt>Checks</dt><dd>" + std::string(libraryName(library)) +
            "</dd>\n</dl>\n</header>\n";

    page += "<main>\n<div class=\"report-body\">\n<table class=\"report\">\n<thead><tr>";
    auto cell = [&](const char* tag, size_t k, const std::string& text) {
        page += std::string("<") + tag + (table.numeric[k] ? " class=\"number\">" : ">") +
                htmlText(text) + "</" + tag + ">";
    };
    for (size_t k = 0; k < VerificationTable::kColumns; ++k) cell("th", k, table.headings[k]);
    page += "</tr></thead>\n<tbody>\n";
    for (const VerificationTable::Row& row : table.rows) {
        page += row.fails ? "<tr class=\"fail\">" : "<tr class=\"pass\">";
        for (size_t k = 0; k < VerificationTable::kColumns; ++k) cell("td", k, row.cells[k]);
        page += "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
    if (table.rows.size() < table.points)
        page += "<p class=\"alert\">The page shows the first " + std::to_string(table.rows.size()) +
                " of the " + std::to_string(table.points) +
                " points; the terminal report and <code>ostrel verify --csv</code> give them "
                "all.</p>\n";
    if (!table.rows.empty()) page += errorChart(table);
    page += "</div>\n<p id=\"summary\" class=\"summary " +
            std::string(table.failed != 0 ? "fail" : "pass") + "\">" + htmlText(table.summary) +
            "</p>\n</main>\n";
    output.write(page);
    output.write(pageFooter(false));
    output.write(kPageClose);
}

}  // namespace ostrel::tool
