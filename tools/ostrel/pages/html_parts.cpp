/*
 * Builds pages as strings from the top down: pageStart opens the document and leaves the body
 * open, the caller appends its content, and pageFooter adds the closing note, after which the
 * caller still has to end the body. Titles and the chart library's notices pass through htmlText
 * on the way in, so callers hand them over unescaped. No state is kept between calls, but the
 * footer's time depends on the clock or the environment.
 */
#include "html_parts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "inputs.h"
#include "ostrel_version.h"
#include "platform.h"
#include "text.h"
#include "tool_error.h"
#include "web_assets.h"

namespace ostrel::tool {

// One pass over the input, so the ampersand of an inserted reference is not escaped again: a<b&c
// gives a&lt;b&amp;c. Running the result through a second time would show the references as text.
std::string htmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string jsonNumber(double value) {
    // JSON has no literal for NaN or an infinity, so both are handled before shortestText.
    if (std::isnan(value)) return "null";
    if (std::isinf(value)) return value > 0 ? "1e999" : "-1e999";
    return shortestText(value);
}

std::string fileName(const std::string& path) {
    if (path == "-") return inputName(path);
    std::string name = utf8FromPath(pathFromUtf8(path).filename());
    // A path ending in a separator, such as "out/", has an empty last part; the whole path is
    // shown instead.
    return name.empty() ? path : name;
}

std::string utcText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970: one second before the epoch gives
    // 1969-12-31 and 23:59:59, where truncation would give the wrong day and a negative clock.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

std::string modificationTime(const std::string& path) {
    if (path == "-") return {};
    std::error_code error;
    auto written = std::filesystem::last_write_time(pathFromUtf8(path), error);
    if (error) return {};
    return utcText(std::chrono::file_clock::to_sys(written));
}

std::string pageStart(std::string_view title, bool chartPage) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"ostrel\">\n<title>";
    page += htmlText(title);
    page += "</title>\n";
    // The library's style sheet comes first, so that page rules of equal specificity override it.
    if (chartPage) {
        page += "<style>\n";
        page += assets::kChartStyle;
        page += "\n</style>\n";
    }
    page += "<style>\n";
    page += assets::kPageStyle;
    page += "</style>\n</head>\n<body>\n";
    return page;
}

// When the page says it was written: now, or SOURCE_DATE_EPOCH (whole seconds since 1970 UTC) when
// that is set, as reproducible builds use it, so that two runs over the same inputs give the same
// bytes.
std::chrono::system_clock::time_point writingTime() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0') return std::chrono::system_clock::now();
    long long seconds = -1;
    const char* end = epoch + std::strlen(epoch);
    const auto [stop, error] = std::from_chars(epoch, end, seconds);
    // The whole text must be digits: "12x" stops early, and a value too large for long long sets
    // error. The upper bound is 9999-12-31 23:59:59 UTC, which keeps the year at four digits.
    if (error != std::errc() || stop != end || seconds < 0 || seconds > 253402300799LL)
        failInput("SOURCE_DATE_EPOCH: \"" + std::string(epoch) +
                  "\" is not a count of seconds since 1970 before the year 10000");
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

std::string pageFooter(bool chartPage) {
    std::string page = "<footer>\n<p>Written by ostrel " OSTREL_VERSION_STRING " on " +
                       utcText(writingTime()) + ".";
    // The paragraph is still open here; each branch closes it.
    if (chartPage) {
        page += " Charts drawn with uPlot ";
        page += htmlText(assets::kChartVersion);
        page +=
            ", embedded in this page.</p>\n<details class=\"licence\"><summary>uPlot "
            "licence</summary>\n<pre>";
        page += htmlText(assets::kChartLicence);
        page += "</pre>\n</details>\n";
    } else {
        page += "</p>\n";
    }
    return page + "</footer>\n";
}

}  // namespace ostrel::tool
