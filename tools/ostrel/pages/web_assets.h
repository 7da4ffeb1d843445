// What the generated pages embed, built into the tool from web/ (cmake/embed_assets.cmake): the
// charting library's script, style sheet and licence at the version web/package-lock.json pins,
// and the pages' own style sheet and script. A page opens offline with nothing beside it.
#pragma once

#include <string_view>

namespace ostrel::tool::assets {

extern const std::string_view kChartScript;   // uPlot, minified
extern const std::string_view kChartStyle;    // its style sheet
extern const std::string_view kChartLicence;  // its licence notice, kept in every page using it
extern const std::string_view kChartVersion;  // the version embedded ("1.6.32")
extern const std::string_view kPageStyle;     // web/page.css: both pages, screen and print
extern const std::string_view kAxesScript;    // web/axes.js: ticks and tick labels of both
extern const std::string_view kPlotScript;    // web/plot.js: draws a capture page's data
extern const std::string_view kViewScript;    // web/view.js: the page `ostrel view` serves

}  // namespace ostrel::tool::assets
