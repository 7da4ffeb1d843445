// The report both drivers print, and the message the literal loops write.
#include <cstdio>

#include "bench_cases.h"

namespace bench {

// The caller's buffer must have room for 39 bytes, because no size is passed in. The text is
// Windows-1251, so each Cyrillic letter takes one byte.
void literalMismatch(char* errorText, int32_t expected, int32_t received) {
    std::snprintf(errorText, 39,
                  "\xEE\xE6\xE8\xE4\xE0\xEB\xE8 \xEA\xE0\xED\xE0\xEB %d, "
                  "\xEF\xEE\xEB\xF3\xF7\xE8\xEB\xE8 %d",
                  static_cast<int>(expected), static_cast<int>(received));
}

std::string formatTable(const std::vector<Row>& rows) {
    std::string table =
        "| export | block | selection | ns/word | Mwords/s | literal ns/word | floor ns/word | "
        "÷ literal | ÷ floor |\n|---|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& r : rows) {
        char line[320];
        // Dividing 1e3 by nanoseconds a word gives millions of words a second: 0.5 ns becomes
        // 2000. In both ratios the export is on top, so 1.25 means it took a quarter longer than
        // that reference.
        std::snprintf(
            line, sizeof line, "| %s | %s | %s | %.3f | %.0f | %.3f | %.3f | %.2f | %.2f |\n",
            r.exportName.c_str(), r.size, r.selected ? "yes" : "no", r.exportNs, 1e3 / r.exportNs,
            r.literalNs, r.floorNs, r.exportNs / r.literalNs, r.exportNs / r.floorNs);
        table += line;
    }
    return table;
}

}  // namespace bench
