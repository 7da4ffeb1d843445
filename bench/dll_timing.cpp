// Timing harness for the 32-bit DLL: binds the exports by name, as a host does, and times every
// case with std::chrono: the best of several batches, each long enough to swamp the clock.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_cases.h"

namespace {

template <class Pointer>
void bind(Pointer& pointer, HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        std::fprintf(stderr, "GetProcAddress(%s) failed\n", name);
        std::exit(1);
    }
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

// Nanoseconds a word of `run`: the best batch of five.
template <class Run>
double nanosecondsPerWord(size_t words, Run run) {
    using Clock = std::chrono::steady_clock;
    run();  // warm the caches and the branch predictors
    int repeats = 1;
    for (;;) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i) run();
        if (Clock::now() - start > std::chrono::milliseconds(40)) break;
        repeats *= 2;
    }
    double best = 1e300;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i) run();
        const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
        best = std::min(best, spent.count() / repeats);
    }
    return best / static_cast<double>(words);
}

}  // namespace

int main() {
    HMODULE module = LoadLibraryA("ostrel_math.dll");
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(ostrel_math.dll) failed: error %lu\n", GetLastError());
        return 1;
    }
    bench::Exports exports;
    bind(exports.translateResults, module, "ostrelMath_translateResults");
    bind(exports.translateResultsFloat, module, "ostrelMath_translateResultsFloat");
    bind(exports.transposeResults, module, "ostrelMath_transposeResults");

    struct Size {
        const char* name;
        std::unique_ptr<bench::Block> block;
    };
    Size sizes[] = {{"8Ki", std::make_unique<bench::Block>(bench::kCacheWords)},
                    {"32Mi", std::make_unique<bench::Block>(bench::kMemoryWords)}};

    std::vector<bench::Row> rows;
    for (Size& size : sizes) {
        bench::Block& b = *size.block;
        const double floorNs[2] = {
            nanosecondsPerWord(b.words,
                               [&] { bench::streamingFloor(b.raw.data(), b.out.data(), b.words); }),
            nanosecondsPerWord(
                b.words, [&] { bench::streamingFloor(b.raw.data(), b.outFloat(), b.words); })};
        for (const bench::BlockCase& c : bench::kCases) {
            for (bool selected : {false, true}) {
                auto timed = [&](bench::Runner runner) {
                    return nanosecondsPerWord(b.words, [&] {
                        if (c.run(exports, b, selected, runner) != 0) std::abort();
                    });
                };
                rows.push_back({c.exportName, size.name, selected, timed(bench::Runner::Export),
                                timed(bench::Runner::Literal), floorNs[c.floatOutput ? 1 : 0]});
            }
        }
    }
    std::printf("%s", bench::formatTable(rows).c_str());
    return 0;
}
