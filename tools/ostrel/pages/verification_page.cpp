/*
 * Lays out a finished verification table as one HTML page without charts: a header naming the
 * inputs, the table, a summary line and the footer. Everything up to the end of the main element
 * is gathered in one string, then written ahead of the footer and the closing tags.
 */
#include "verification_page.h"

#include "html_parts.h"

namespace ostrel::tool {

void writeReportPage(OutputFile& output, const std::string& pointsPath, CheckLibrary library,
                     const VerificationTable& table) {
    const std::string pointsName = fileName(pointsPath);
    // pageStart escapes its title, so the raw name goes in here; the header below has to escape it
    // itself.
    std::string page = pageStart("Verification report - " + pointsName, false);
    page += "<header>\n<h1>Verification report</h1>\n<dl class=\"inputs\">\n<dt>Points</dt><dd>" +
            htmlText(pointsName);
    std::string written = modificationTime(pointsPath);
    if (!written.empty()) page += ", written " + written;
    page += "</dd>\n<dt>Checks</dt><dd>" + std::string(libraryName(library)) +
            "</dd>\n</dl>\n</header>\n";

    page += "<main>\n<table class=\"report\">\n<thead><tr>";
    // Headings and body cells share the column index k, so a numeric column gets the same class in
    // both.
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
    // A single failed point turns the whole summary to "fail"; a table with no rows and no
    // failures reads "pass".
    page += "</tbody>\n</table>\n<p id=\"summary\" class=\"summary " +
            std::string(table.failed != 0 ? "fail" : "pass") + "\">" + htmlText(table.summary) +
            "</p>\n</main>\n";
    output.write(page);
    output.write(pageFooter(false));
    output.write(kPageClose);
}

}  // namespace ostrel::tool
