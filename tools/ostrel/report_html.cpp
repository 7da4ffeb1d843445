/*
 * Lays out a finished verification table as a static HTML page and writes it to a file. The page
 * is built whole in memory, from the heading facts through the table to the summary, before
 * anything is written. Verdicts and texts come ready from the table; here they are only escaped
 * and given style classes.
 */
#include "report_html.h"

#include "html_page.h"
#include "output_file.h"

namespace ostrel::tool {

namespace {

std::string reportPage(const std::string& pointsPath, std::string_view library,
                       const VerificationTable& table) {
    const std::string pointsName = fileName(pointsPath);
    std::string page = pageStart("Verification report - " + pointsName, false);
    // The last dd stays open here, so that the date, when there is one, joins the file name in the
    // same element.
    page += "<header>\n<h1>Verification report</h1>\n<dl class=\"inputs\">\n<dt>Points</dt><dd>" +
            htmlText(pointsName);
    std::string written = modificationTime(pointsPath);
    if (!written.empty()) page += ", written " + written;
    page += "</dd>\n<dt>Checks</dt><dd>" + htmlText(library) + "</dd>\n</dl>\n</header>\n";

    page += "<main>\n<table class=\"report\">\n<thead><tr>";
    // Writes one cell of column k, for headings and values alike, so that a numeric column's
    // heading gets the same class as its numbers.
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
    // The summary's class follows the table's own count of failures, not the row classes written
    // above.
    page += "</tbody>\n</table>\n<p id=\"summary\" class=\"summary " +
            std::string(table.failed != 0 ? "fail" : "pass") + "\">" + htmlText(table.summary) +
            "</p>\n</main>\n";
    return page + pageEnd(false, {});
}

}  // namespace

void writeReportPage(const std::string& outputPath, const std::string& pointsPath,
                     std::string_view library, const VerificationTable& table) {
    AtomicOutputFile output(outputPath);
    output.write(reportPage(pointsPath, library, table));
    output.commit();
}

}  // namespace ostrel::tool
