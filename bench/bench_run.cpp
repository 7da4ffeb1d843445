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
        // Doubling stops at the first count whose loop takes more than 30 ms: a run of 1 ms goes
        // through 1, 2, 4, 8 and 16 calls and stays at 32. That count then holds for all seven
        // batches.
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
            // Batch time is brought down to one call, then to one word: 65536 calls on 1000 words
            // in 32,768,000 ns give 500 ns a call and 0.5 ns a word. The minimum is kept because
            // other load on the machine lengthens a batch.
            best[k] = std::min(best[k], spent.count() / repeats[k] / static_cast<double>(words));
        }
    }
    return best;
}

// The reference is only a yardstick if it computes what the export computes: their outputs
// compared byte for byte (both written over the same untouched pattern) before any timing.
void expectReferenceAgrees(const BlockCase& c, const Exports& exports, Block& b, bool selected,
                           Runner reference) {
    std::fill(b.out.begin(), b.out.end(), -1.0);
    b.rewind();
    if (c.run(exports, b, selected, Runner::Export) != 0) std::abort();
    const std::vector<double> exported(b.out.begin(), b.out.end());
    std::fill(b.out.begin(), b.out.end(), -1.0);
    b.rewind();
    if (c.run(exports, b, selected, reference) != 0) std::abort();
    // The comparison is of bits, not of values: 0.0 and -0.0 count as different, and two NaNs
    // agree only when their bits do.
    if (std::memcmp(exported.data(), b.out.data(), exported.size() * sizeof(double)) != 0) {
        std::fprintf(stderr, "%s: the %s reference differs from the export\n", c.exportName,
                     reference == Runner::Reference ? "AVX-512" : "AVX2");
        std::exit(1);
    }
}

}  // namespace

// For each size, case and selection setting, the references are checked first, then the runners
// that apply are collected and timed together, and their figures become one Row. A failed run
// aborts and a differing reference exits, so neither leads to a table.
std::vector<Row> runAllCases(const Exports& exports, const std::string& filter) {
    struct Size {
        const char* name;
        bool perCall;
        std::unique_ptr<Block> block;
    };
    // All three blocks live until the function returns and are reused by the cases of their size,
    // which is why prepare() is called anew for each case.
    Size sizes[] = {{"frame", true, std::make_unique<Block>(kFrameBlockWords, kFrameWordSets)},
                    {"8Ki", false, std::make_unique<Block>(kCacheWords)},
                    {"32Mi", false, std::make_unique<Block>(kMemoryWords)}};
    std::vector<Row> rows;
    for (Size& size : sizes) {
        Block& b = *size.block;
        for (const BlockCase& c : kCases) {
            if ((std::string(c.exportName) + " " + size.name).find(filter) == std::string::npos)
                continue;
            b.prepare(c.family);
            for (bool selected : {false, true}) {
                for (Runner reference : {Runner::Reference, Runner::Avx2Reference})
                    if (hasReference(c.family, reference))
                        expectReferenceAgrees(c, exports, b, selected, reference);
                // runners[k] names what runs[k] calls. Runners passed over below leave no gap, so
                // a position in these lists is not the Runner's own value.
                std::vector<Runner> runners;
                std::vector<std::function<void()>> runs;
                for (Runner r : kRunners) {
                    if (r == Runner::DivisionFloor && c.family != Family::Lyra) continue;
                    // A level this machine cannot execute must not be called; its figure stays 0
                    // and prints as a dash.
                    if (isLevel(r) && !ostrel::machineRuns(levelOf(r))) continue;
                    if ((r == Runner::Reference || r == Runner::Avx2Reference) &&
                        !hasReference(c.family, r))
                        continue;
                    runners.push_back(r);
                    // r is captured by value because it ends with its loop pass, while c, exports
                    // and b outlive the timing below.
                    runs.push_back([&c, &exports, &b, selected, r] {
                        if (c.run(exports, b, selected, r) != 0) std::abort();
                    });
                }
                const std::vector<double> ns = nanosecondsPerWord(b.words, runs);
                Row row{c.exportName, size.name, selected, size.perCall, {}};
                // Each figure goes to the slot of its Runner. For a per-call size the division by
                // words is undone: 0.5 ns a word on a block of 32 words is 16 ns a call.
                for (size_t k = 0; k < runners.size(); ++k)
                    row.ns[static_cast<size_t>(runners[k])] =
                        ns[k] * (size.perCall ? static_cast<double>(b.words) : 1.0);
                rows.push_back(row);
                // Progress goes to stderr, so that the table the drivers print on stdout can be
                // redirected without it.
                std::fprintf(stderr, "%s %s%s done\n", c.exportName, size.name,
                             selected ? " selection" : "");
            }
        }
    }
    return rows;
}

// The expected number comes first, then the received one. errorText needs room for 39 bytes:
// snprintf cuts longer text to 38 characters and adds the terminating zero.
void literalMismatch(char* errorText, int32_t expected, int32_t received) {
    std::snprintf(errorText, 39,
                  "\xEE\xE6\xE8\xE4\xE0\xEB\xE8 \xEA\xE0\xED\xE0\xEB %d, "
                  "\xEF\xEE\xEB\xF3\xF7\xE8\xEB\xE8 %d",
                  static_cast<int>(expected), static_cast<int>(received));
}

namespace {

// A figure, or "–" for a runner that did not run (0).
std::string figure(double ns, const char* format = "%.3f") {
    if (ns <= 0) return "–";
    char text[32];
    std::snprintf(text, sizeof text, format, ns);
    return text;
}

std::string ratio(double ns, double reference) {
    return reference > 0 ? figure(ns / reference, "%.2f") : "–";
}

// One table of the rows whose perCall is `perCall`.
std::string tableOf(const std::vector<Row>& rows, bool perCall) {
    std::string table = perCall ? "ns a call:\n\n" : "ns a word:\n\n";
    // Header, separator and the loops below must keep the same order and number of columns: three
    // labels, eleven figures, five ratios of the export and the AVX2 ratio, 20 in all.
    table +=
        "| export | block | selection | export | scalar | SSE2 | AVX2 | AVX-512 | literal | "
        "AVX-512 reference | AVX2 reference | floor | NT floor | division floor | ÷ literal | ÷ "
        "reference | ÷ floor | ÷ NT floor | ÷ division floor | AVX2 ÷ AVX2 reference |\n"
        "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
        "---:|---:|\n";
    for (const Row& r : rows) {
        if (r.perCall != perCall) continue;
        const double ns = r.of(Runner::Export);
        table += "| " + r.exportName + " | " + r.size + " | " + (r.selected ? "yes" : "no");
        for (Runner runner :
             {Runner::Export, Runner::Scalar, Runner::Sse2, Runner::Avx2, Runner::Avx512,
              Runner::Literal, Runner::Reference, Runner::Avx2Reference, Runner::Floor,
              Runner::StreamingFloor, Runner::DivisionFloor})
            table += " | " + figure(r.of(runner), perCall ? "%.1f" : "%.3f");
        for (Runner reference : {Runner::Literal, Runner::Reference, Runner::Floor,
                                 Runner::StreamingFloor, Runner::DivisionFloor})
            table += " | " + ratio(ns, r.of(reference));
        table += " | " + ratio(r.of(Runner::Avx2), r.of(Runner::Avx2Reference)) + " |\n";
    }
    return table;
}

}  // namespace

std::string formatTable(const std::vector<Row>& rows) {
    bool anyPerCall = false, anyPerWord = false;
    // The conditional picks which of the two flags is set. A table without rows is left out whole,
    // and no rows at all give an empty string.
    for (const Row& r : rows) (r.perCall ? anyPerCall : anyPerWord) = true;
    std::string text;
    if (anyPerCall) text += tableOf(rows, true);
    if (anyPerCall && anyPerWord) text += "\n";
    if (anyPerWord) text += tableOf(rows, false);
    return text;
}

}  // namespace bench
