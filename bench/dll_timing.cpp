// Timing harness for the 32-bit DLL: binds the exports by name, as a host does, and times every
// case with std::chrono: the best of several batches, each long enough to swamp the clock.
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "bench_cases.h"

namespace {

// Binds one export by name, as a host does; a repeated LoadLibrary only returns the handle again.
template <class Pointer>
void bind(Pointer& pointer, const char* fileName, const char* name) {
    HMODULE module = LoadLibraryA(fileName);
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", fileName, GetLastError());
        std::exit(1);
    }
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        std::fprintf(stderr, "GetProcAddress(%s) failed\n", name);
        std::exit(1);
    }
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

// Nanoseconds a word of each of `runs`: the best of seven batches, each long enough to swamp the
// clock. The runs take turns batch by batch, so that a change in the machine's load falls on all
// of them alike.
template <size_t N>
std::array<double, N> nanosecondsPerWord(size_t words,
                                         const std::array<std::function<void()>, N>& runs) {
    using Clock = std::chrono::steady_clock;
    std::array<int, N> repeats;
    std::array<double, N> best;
    for (size_t k = 0; k < N; ++k) {
        runs[k]();  // warm the caches and the branch predictors
        repeats[k] = 1;
        for (;;) {
            const auto start = Clock::now();
            for (int i = 0; i < repeats[k]; ++i) runs[k]();
            if (Clock::now() - start > std::chrono::milliseconds(30)) break;
            repeats[k] *= 2;
        }
        best[k] = 1e300;
    }
    for (int batch = 0; batch < 7; ++batch) {
        for (size_t k = 0; k < N; ++k) {
            const auto start = Clock::now();
            for (int i = 0; i < repeats[k]; ++i) runs[k]();
            const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
            best[k] = std::min(best[k], spent.count() / repeats[k] / static_cast<double>(words));
        }
    }
    return best;
}

}  // namespace

int main() {
    bench::Exports exports;
#define OSTREL_BENCH_BIND(library, name) bind(exports.name, #library ".dll", #name);
    OSTREL_BENCH_EXPORTS(OSTREL_BENCH_BIND)
#undef OSTREL_BENCH_BIND

    struct Size {
        const char* name;
        std::unique_ptr<bench::Block> block;
    };
    Size sizes[] = {{"8Ki", std::make_unique<bench::Block>(bench::kCacheWords)},
                    {"32Mi", std::make_unique<bench::Block>(bench::kMemoryWords)}};

    std::vector<bench::Row> rows;
    for (Size& size : sizes) {
        bench::Block& b = *size.block;
        for (const bench::BlockCase& c : bench::kCases) {
            b.prepare(c.family);
            for (bool selected : {false, true}) {
                auto runner = [&](bench::Runner r) -> std::function<void()> {
                    return [&c, &exports, &b, selected, r] {
                        if (c.run(exports, b, selected, r) != 0) std::abort();
                    };
                };
                const auto ns = nanosecondsPerWord<3>(
                    b.words, {runner(bench::Runner::Export), runner(bench::Runner::Literal),
                              runner(bench::Runner::Floor)});
                rows.push_back({c.exportName, size.name, selected, ns[0], ns[1], ns[2]});
            }
        }
    }
    std::printf("%s", bench::formatTable(rows).c_str());
    return 0;
}
