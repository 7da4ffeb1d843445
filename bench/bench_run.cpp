// The timing of both drivers and the table they print.
#include "bench_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace bench {

namespace {

// Nanoseconds a word of each of `runs`: the best of seven batches, each long enough to swamp the
// clock. The runs take turns batch by batch, so that a change in the machine's load (it is shared)
// falls on all of them alike, and the ratios between them hold even when single figures move.
std::vector<double> nanosecondsPerWord(size_t words,
                                       const std::vector<std::function<void()>>& runs) {
    using Clock = std::chrono::steady_clock;
    std::vector<int> repeats(runs.size());
    std::vector<double> best(runs.size(), 1e300);
    for (size_t k = 0; k < runs.size(); ++k) {
        runs[k]();  // warm the caches and the branch predictors
        repeats[k] = 1;
        for (;;) {
            const auto start = Clock::now();
            for (int i = 0; i < repeats[k]; ++i) runs[k]();
            if (Clock::now() - start > std::chrono::milliseconds(30)) break;
            repeats[k] *= 2;
        }
    }
    for (int batch = 0; batch < 7; ++batch) {
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto start = Clock::now();
            for (int i = 0; i < repeats[k]; ++i) runs[k]();
            const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
            best[k] = std::min(best[k], spent.count() / repeats[k] / static_cast<double>(words));
        }
    }
    return best;
}

// The reference is only a yardstick if it computes what the export computes: their outputs
// compared byte for byte (both written over the same untouched pattern) before any timing.
void expectReferenceAgrees(const BlockCase& c, const Exports& exports, Block& b, bool selected) {
    std::fill(b.out.begin(), b.out.end(), -1.0);
    if (c.run(exports, b, selected, Runner::Export) != 0) std::abort();
    const std::vector<double> exported = b.out;
    std::fill(b.out.begin(), b.out.end(), -1.0);
    if (c.run(exports, b, selected, Runner::Reference) != 0) std::abort();
    if (std::memcmp(exported.data(), b.out.data(), exported.size() * sizeof(double)) != 0) {
        std::fprintf(stderr, "%s: the reference differs from the export\n", c.exportName);
        std::exit(1);
    }
}

}  // namespace

std::vector<Row> runAllCases(const Exports& exports, const std::string& filter) {
    struct Size {
        const char* name;
        std::unique_ptr<Block> block;
    };
    Size sizes[] = {{"8Ki", std::make_unique<Block>(kCacheWords)},
                    {"32Mi", std::make_unique<Block>(kMemoryWords)}};
    std::vector<Row> rows;
    for (Size& size : sizes) {
        Block& b = *size.block;
        for (const BlockCase& c : kCases) {
            if ((std::string(c.exportName) + " " + size.name).find(filter) == std::string::npos)
                continue;
            b.prepare(c.family);
            for (bool selected : {false, true}) {
                if (hasReference(c.family)) expectReferenceAgrees(c, exports, b, selected);
                std::vector<Runner> runners;
                std::vector<std::function<void()>> runs;
                for (Runner r : kRunners) {
                    if (r == Runner::DivisionFloor && c.family != Family::Lyra) continue;
                    if (r == Runner::Reference && !hasReference(c.family)) continue;
                    runners.push_back(r);
                    runs.push_back([&c, &exports, &b, selected, r] {
                        if (c.run(exports, b, selected, r) != 0) std::abort();
                    });
                }
                const std::vector<double> ns = nanosecondsPerWord(b.words, runs);
                Row row{c.exportName, size.name, selected, {}};
                for (size_t k = 0; k < runners.size(); ++k)
                    row.ns[static_cast<size_t>(runners[k])] = ns[k];
                rows.push_back(row);
                std::fprintf(stderr, "%s %s%s done\n", c.exportName, size.name,
                             selected ? " selection" : "");
            }
        }
    }
    return rows;
}

void literalMismatch(char* errorText, int32_t expected, int32_t received) {
    std::snprintf(errorText, 39,
                  "\xEE\xE6\xE8\xE4\xE0\xEB\xE8 \xEA\xE0\xED\xE0\xEB %d, "
                  "\xEF\xEE\xEB\xF3\xF7\xE8\xEB\xE8 %d",
                  static_cast<int>(expected), static_cast<int>(received));
}

std::string formatTable(const std::vector<Row>& rows) {
    std::string table =
        "| export | block | selection | ns/word | SSE2 ns/word | literal | AVX-512 reference | "
        "floor | NT floor | division floor | ÷ literal | ÷ reference | ÷ floor | ÷ NT floor | "
        "÷ division floor | SSE2 ÷ export |\n"
        "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // A runner's figure and the export's ratio to it, or dashes where the case has none.
    const auto figure = [](double ns, double of, char(&text)[32], char(&ratio)[32]) {
        std::snprintf(text, sizeof text, "–");
        std::snprintf(ratio, sizeof ratio, "–");
        if (of <= 0) return;
        std::snprintf(text, sizeof text, "%.3f", of);
        std::snprintf(ratio, sizeof ratio, "%.2f", ns / of);
    };
    for (const Row& r : rows) {
        const double ns = r.of(Runner::Export);
        char divisionText[32], divisionRatio[32], referenceText[32], referenceRatio[32];
        figure(ns, r.of(Runner::DivisionFloor), divisionText, divisionRatio);
        figure(ns, r.of(Runner::Reference), referenceText, referenceRatio);
        char line[512];
        std::snprintf(line, sizeof line,
                      "| %s | %s | %s | %.3f | %.3f | %.3f | %s | %.3f | %.3f | %s | %.2f | %s | "
                      "%.2f | %.2f | %s | %.2f |\n",
                      r.exportName.c_str(), r.size, r.selected ? "yes" : "no", ns,
                      r.of(Runner::Sse2), r.of(Runner::Literal), referenceText, r.of(Runner::Floor),
                      r.of(Runner::StreamingFloor), divisionText, ns / r.of(Runner::Literal),
                      referenceRatio, ns / r.of(Runner::Floor), ns / r.of(Runner::StreamingFloor),
                      divisionRatio, r.of(Runner::Sse2) / ns);
        table += line;
    }
    return table;
}

}  // namespace bench
