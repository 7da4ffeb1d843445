// Google Benchmark driver: every block export, its literal loop and the streaming floor, at both
// block sizes, with and without a selection; then the table of ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "bench_cases.h"

namespace {

// Keeps each benchmark's best time per iteration over its repetitions, in nanoseconds, besides
// printing the runs. The best of several is the figure least disturbed by other work on the
// machine.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            const std::string name = run.run_name.function_name;
            const auto found = nanoseconds.find(name);
            nanoseconds[name] = found == nanoseconds.end() ? ns : std::min(found->second, ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

constexpr int kRepetitions = 5;

std::string nameOf(const char* what, const char* size, bool selected, bench::Runner runner) {
    const char* runnerName[] = {"export", "literal", "floor"};
    return std::string(what) + "/" + size + (selected ? "/selection/" : "/all/") +
           runnerName[static_cast<int>(runner)];
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Exports exports{
#define OSTREL_BENCH_LINKED(library, name) &::name,
        OSTREL_BENCH_EXPORTS(OSTREL_BENCH_LINKED)
#undef OSTREL_BENCH_LINKED
    };
    struct Size {
        const char* name;
        std::unique_ptr<bench::Block> block;
    };
    Size sizes[] = {{"8Ki", std::make_unique<bench::Block>(bench::kCacheWords)},
                    {"32Mi", std::make_unique<bench::Block>(bench::kMemoryWords)}};

    for (Size& size : sizes) {
        bench::Block* block = size.block.get();
        for (const bench::BlockCase& c : bench::kCases) {
            for (bool selected : {false, true}) {
                for (bench::Runner runner : {bench::Runner::Export, bench::Runner::Literal}) {
                    benchmark::RegisterBenchmark(
                        nameOf(c.exportName, size.name, selected, runner).c_str(),
                        [&exports, &c, block, selected, runner](benchmark::State& state) {
                            block->prepare(c.family);
                            for (auto _ : state) {
                                const int32_t status = c.run(exports, *block, selected, runner);
                                benchmark::DoNotOptimize(status);
                                benchmark::ClobberMemory();
                            }
                            state.SetItemsProcessed(state.iterations() *
                                                    static_cast<int64_t>(block->words));
                        })
                        ->Unit(benchmark::kMicrosecond)
                        ->Repetitions(kRepetitions);
                }
            }
        }
        for (bool floatOutput : {false, true}) {
            benchmark::RegisterBenchmark(
                nameOf(floatOutput ? "floor-f32" : "floor-f64", size.name, false,
                       bench::Runner::Floor)
                    .c_str(),
                [block, floatOutput](benchmark::State& state) {
                    for (auto _ : state) {
                        if (floatOutput)
                            bench::streamingFloor(block->raw.data(), block->outFloat(),
                                                  block->words);
                        else
                            bench::streamingFloor(block->raw.data(), block->out.data(),
                                                  block->words);
                        benchmark::ClobberMemory();
                    }
                    state.SetItemsProcessed(state.iterations() *
                                            static_cast<int64_t>(block->words));
                })
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(kRepetitions);
        }
    }

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::vector<bench::Row> rows;
    for (Size& size : sizes) {
        const double words = static_cast<double>(size.block->words);
        auto perWord = [&](const std::string& name) {
            const auto found = collector.nanoseconds.find(name);
            return found == collector.nanoseconds.end() ? 0.0 : found->second / words;
        };
        for (const bench::BlockCase& c : bench::kCases) {
            for (bool selected : {false, true}) {
                if (perWord(nameOf(c.exportName, size.name, selected, bench::Runner::Export)) == 0)
                    continue;  // filtered out
                rows.push_back(
                    {c.exportName, size.name, selected,
                     perWord(nameOf(c.exportName, size.name, selected, bench::Runner::Export)),
                     perWord(nameOf(c.exportName, size.name, selected, bench::Runner::Literal)),
                     perWord(nameOf(c.floatOutput ? "floor-f32" : "floor-f64", size.name, false,
                                    bench::Runner::Floor))});
            }
        }
    }
    std::printf("\n%s", bench::formatTable(rows).c_str());
    return 0;
}
