// Building blocks of the pages the tool writes: text escaped for HTML, numbers as JSON, and file
// names and times as the pages show them. Texts go into elements, escaped; a page's data, in a
// script element, holds numbers only, so nothing in it can end that element.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel::tool {

// `text` with & < > " ' as character references: safe in element content and quoted attributes.
std::string htmlText(std::string_view text);

// The shortest text that reads back as the same double; null for NaN, and for an infinity
// +-1e999 (JSON.parse reads it back as Infinity).
std::string jsonNumber(double value);

// The last part of a path (UTF-8), as a page names its inputs; "standard input" for "-".
std::string fileName(const std::string& path);

// A time in UTC: "2024-05-06 07:08:09 UTC".
std::string utcText(std::chrono::system_clock::time_point time);

// When the file at `path` was last written, as utcText; empty for standard input and when that
// cannot be read.
std::string modificationTime(const std::string& path);

// A page up to and including the opening <body>: doctype, character set, the title, the pages'
// style sheet and, for a chart page, the charting library's.
std::string pageStart(std::string_view title, bool chartPage);

// A page's footer: who wrote it and when, and on a chart page the charting library's version and
// licence notice. The page's scripts follow it, then kPageClose.
std::string pageFooter(bool chartPage);

inline constexpr std::string_view kPageClose = "</body>\n</html>\n";

}  // namespace ostrel::tool
